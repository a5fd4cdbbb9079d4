#pragma once

#include <string>
#include <vector>

namespace ostrel::tool {

// Each subcommand takes the arguments after its name and returns the exit status.
int create(const std::vector<std::string>& args);
int check(const std::vector<std::string>& args);
int run(const std::vector<std::string>& args, const std::string& self);

const char* createUsage();
const char* checkUsage();
const char* runUsage();

// Prints "ostrel COMMAND: message" and the usage to standard error; returns 2.
int usageError(const std::string& command, const std::string& message, const char* usage);

// A bundle id of two or more dot-separated parts of letters, digits and hyphens.
bool isReverseDns(const std::string& id);

}  // namespace ostrel::tool
