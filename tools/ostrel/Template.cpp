#include "tools/ostrel/Template.h"

namespace ostrel::tool {

// Usage texts are placeholders the app's author rewrites: the system shows
// them to the user when the app first asks for the camera or the photos.
const std::vector<TemplateFile>& appTemplate() {
  static const std::vector<TemplateFile> files{
      {"Info.plist", R"OST(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key>
	<string>en</string>
	<key>CFBundleDisplayName</key>
	<string>@NAME@</string>
	<key>CFBundleExecutable</key>
	<string>@EXECUTABLE@</string>
	<key>CFBundleIdentifier</key>
	<string>@ID@</string>
	<key>CFBundleName</key>
	<string>@EXECUTABLE@</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>1.0.0</string>
	<key>CFBundleVersion</key>
	<string>1</string>
	<key>CFBundleURLTypes</key>
	<array>
		<dict>
			<key>CFBundleURLName</key>
			<string>@ID@</string>
			<key>CFBundleURLSchemes</key>
			<array>
				<string>@SCHEME@</string>
			</array>
		</dict>
	</array>
	<key>NSCameraUsageDescription</key>
	<string>@NAME@ uses the camera to take photos. (Say here what your app does with them.)</string>
	<key>NSPhotoLibraryUsageDescription</key>
	<string>@NAME@ lets you choose photos from your library. (Say here what your app does with them.)</string>
	<key>NSPhotoLibraryAddUsageDescription</key>
	<string>@NAME@ saves photos to your library. (Say here when it does.)</string>
	<key>UILaunchStoryboardName</key>
	<string>LaunchScreen</string>
	<key>UISupportedInterfaceOrientations</key>
	<array>
		<string>UIInterfaceOrientationPortrait</string>
		<string>UIInterfaceOrientationLandscapeLeft</string>
		<string>UIInterfaceOrientationLandscapeRight</string>
	</array>
</dict>
</plist>
)OST"},
      {"ostrel.config.json", R"OST({
  "appId": "@ID@",
  "appName": "@NAME@",
  "webDir": "public",
  "scrollingEnabled": true,
  "plugins": {
    "Keyboard": {
      "resize": "native",
      "style": null
    },
    "PushNotifications": {
      "presentationOptions": []
    },
    "SplashScreen": {
      "launchShowDuration": 500,
      "launchAutoHide": true,
      "backgroundColor": null,
      "showSpinner": false,
      "iosSpinnerStyle": null,
      "spinnerColor": null
    },
    "StatusBar": {
      "overlaysWebView": true,
      "backgroundColor": "#000000",
      "style": "DEFAULT"
    }
  }
}
)OST"},
      {"LaunchScreen.storyboard", R"OST(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" version="3.0" toolsVersion="21701" targetRuntime="iOS.CocoaTouch" propertyAccessControl="none" useAutolayout="YES" launchScreen="YES" useTraitCollections="YES" useSafeAreas="YES" colorMatched="YES" initialViewController="01J-lp-oVM">
    <scenes>
        <scene sceneID="EHf-IW-A2E">
            <objects>
                <viewController id="01J-lp-oVM" sceneMemberID="viewController">
                    <imageView key="view" userInteractionEnabled="NO" contentMode="scaleAspectFill" image="Splash" id="snD-IY-ifK">
                        <rect key="frame" x="0.0" y="0.0" width="390" height="844"/>
                        <autoresizingMask key="autoresizingMask" widthSizable="YES" heightSizable="YES"/>
                        <color key="backgroundColor" red="0.11764705882352941" green="0.16470588235294117" blue="0.2196078431372549" alpha="1" colorSpace="custom" customColorSpace="sRGB"/>
                    </imageView>
                </viewController>
            </objects>
        </scene>
    </scenes>
    <resources>
        <image name="Splash" width="600" height="600"/>
    </resources>
</document>
)OST"},
      {"Assets.xcassets/Contents.json", R"OST({
  "info" : {
    "author" : "ostrel",
    "version" : 1
  }
}
)OST"},
      {"Assets.xcassets/Splash.imageset/Contents.json", R"OST({
  "images" : [
    { "idiom" : "universal", "filename" : "splash.png", "scale" : "1x" },
    { "idiom" : "universal", "filename" : "splash@2x.png", "scale" : "2x" },
    { "idiom" : "universal", "filename" : "splash@3x.png", "scale" : "3x" }
  ],
  "info" : {
    "author" : "ostrel",
    "version" : 1
  }
}
)OST"},
      {"public/index.html", R"OST(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
  <title>@NAME@</title>
  <link rel="stylesheet" href="style.css">
</head>
<body>
  <header><h1>@NAME@</h1></header>
  <main>
    <p>This page is <code>public/index.html</code>. Edit it, and run the app again
      (or keep <code>ostrel run . --watch</code> open: the page reloads by itself).</p>
    <button id="info">App.getInfo</button>
    <button id="network">Network.getStatus</button>
    <button id="count">Preferences: count this tap</button>
    <button id="haptics">Haptics.impact</button>
    <h2>Answer</h2>
    <pre id="answer">Tap a button: each one calls a native plug-in.</pre>
    <h2>Events</h2>
    <ol id="events"></ol>
  </main>
  <script src="app.js"></script>
</body>
</html>
)OST"},
      {"public/app.js", R"OST(// The page's script. The host injects the bridge runtime as window.Ostrel:
// Ostrel.Plugins.<Name>.<method>(options) returns a promise, and
// Ostrel.Plugins.<Name>.addListener(event, callback) a handle with remove().
'use strict';
const { App, Haptics, Network, Preferences } = window.Ostrel.Plugins;
const answer = document.getElementById('answer');
const events = document.getElementById('events');

async function show(label, call) {
  answer.textContent = label + ' …';
  try {
    const value = await call();
    answer.textContent = label + '\n' + (value === undefined ? '(resolved)' : JSON.stringify(value, null, 2));
  } catch (error) {
    answer.textContent = label + ' rejected: ' + error.message + (error.code ? ' (' + error.code + ')' : '');
  }
}
function heard(name, data) {
  const item = document.createElement('li');
  item.textContent = name + ' ' + JSON.stringify(data);
  events.prepend(item);
}

document.getElementById('info').onclick = () => show('App.getInfo', () => App.getInfo());
document.getElementById('network').onclick = () => show('Network.getStatus', () => Network.getStatus());
document.getElementById('count').onclick = () =>
  show('Preferences', async () => {
    const { value } = await Preferences.get({ key: 'taps' });
    const taps = Number(value || 0) + 1;
    await Preferences.set({ key: 'taps', value: String(taps) });
    return { taps };
  });
document.getElementById('haptics').onclick = () => show('Haptics.impact', () => Haptics.impact({ style: 'MEDIUM' }));

App.addListener('appStateChange', (state) => heard('appStateChange', state));
Network.addListener('networkStatusChange', (status) => heard('networkStatusChange', status));
)OST"},
      {"public/style.css", R"OST(/* The host sets --ostrel-safe-area-inset-* (the space the status bar and the
   screen's edges take); env() is the engine's own, where it has one. */
:root {
  --inset-top: var(--ostrel-safe-area-inset-top, env(safe-area-inset-top, 0px));
  --inset-bottom: var(--ostrel-safe-area-inset-bottom, env(safe-area-inset-bottom, 0px));
  --inset-left: var(--ostrel-safe-area-inset-left, env(safe-area-inset-left, 0px));
  --inset-right: var(--ostrel-safe-area-inset-right, env(safe-area-inset-right, 0px));
}
* { box-sizing: border-box; }
body { margin: 0; font-family: system-ui, sans-serif; background: #f5f6f8; color: #1b1f24; }
header {
  background: @COLOR@; color: #fff;
  padding: calc(12px + var(--inset-top)) calc(16px + var(--inset-right)) 12px calc(16px + var(--inset-left));
}
header h1 { margin: 0; font-size: 1.2rem; }
main { padding: 8px calc(16px + var(--inset-right)) calc(24px + var(--inset-bottom)) calc(16px + var(--inset-left)); }
button { display: block; width: 100%; margin: 8px 0; padding: 12px; font-size: 1rem; border: 0; border-radius: 10px; background: #fff; box-shadow: 0 1px 2px rgba(0, 0, 0, .12); }
h2 { font-size: .85rem; text-transform: uppercase; color: #5c6773; margin: 16px 0 6px; }
pre { background: #fff; padding: 10px; border-radius: 8px; white-space: pre-wrap; min-height: 3em; margin: 0; }
#events { font-size: .85rem; }
)OST"},
  };
  return files;
}

}  // namespace ostrel::tool
