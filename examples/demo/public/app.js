// The demo app: a page per plug-in. Every button calls the native plug-in
// through the bridge runtime the host injects (window.Ostrel).
(function () {
  'use strict';
  const P = (window.Ostrel && window.Ostrel.Plugins) || null;
  const out = document.getElementById('out');
  const events = document.getElementById('events');
  const page = document.getElementById('page');

  function show(label, value) {
    out.textContent = label + '\n' + (value === undefined ? '(resolved with nothing)' : JSON.stringify(value, null, 2));
  }
  function logEvent(label, data) {
    const li = document.createElement('li');
    li.textContent = new Date().toLocaleTimeString() + '  ' + label + (data === undefined ? '' : '  ' + JSON.stringify(data));
    events.prepend(li);
  }
  async function run(label, action) {
    out.textContent = label + '\n…';
    try {
      show(label, await action());
    } catch (e) {
      show(label + ' rejected', { message: e.message, code: e.code });
    }
  }
  const value = (id) => document.getElementById(id).value;

  // Each page: a line of description and its actions. An action is
  // [label, function] or ['input', id, label, default].
  const pages = {
    App: ['Information about the app and its state.', [
      ['getInfo', () => P.App.getInfo()],
      ['getState', () => P.App.getState()],
      ['getLaunchUrl', () => P.App.getLaunchUrl()],
      ['getAppLanguage', () => P.App.getAppLanguage()],
      ['exitApp (unimplemented here)', () => P.App.exitApp()],
    ]],
    Browser: ['An in-app browser over the app.', [
      ['input', 'url', 'Address', 'https://example.org/'],
      ['open full screen', () => P.Browser.open({ url: value('url'), toolbarColor: '#1E2A38' })],
      ['open as popover 600 × 500', () => P.Browser.open({ url: value('url'), presentationStyle: 'popover', width: 600, height: 500 })],
      ['close', () => P.Browser.close()],
    ]],
    Camera: ['Photos from the camera or from files.', [
      ['getPhoto (prompt)', () => photo(P.Camera.getPhoto({ resultType: 'uri' }))],
      ['getPhoto from photos, 800 wide', () => photo(P.Camera.getPhoto({ source: 'PHOTOS', resultType: 'uri', width: 800 }))],
      ['getPhoto from the camera', () => photo(P.Camera.getPhoto({ source: 'CAMERA', resultType: 'uri' }))],
      ['pickImages (up to 3)', () => photos(P.Camera.pickImages({ limit: 3 }))],
      ['checkPermissions', () => P.Camera.checkPermissions()],
      ['requestPermissions', () => P.Camera.requestPermissions()],
    ]],
    Haptics: ['Touch feedback (recorded in the log on a desktop).', [
      ['impact heavy', () => P.Haptics.impact({ style: 'HEAVY' })],
      ['notification warning', () => P.Haptics.notification({ type: 'WARNING' })],
      ['vibrate 300 ms', () => P.Haptics.vibrate({ duration: 300 })],
    ]],
    Keyboard: ['The on-screen keyboard and how the page makes room for it.', [
      ['input', 'field', 'A text field', ''],
      ['hide', () => P.Keyboard.hide()],
      ['setStyle DARK', () => P.Keyboard.setStyle({ style: 'DARK' })],
      ['getResizeMode', () => P.Keyboard.getResizeMode()],
      ['setResizeMode body', () => P.Keyboard.setResizeMode({ mode: 'body' })],
    ]],
    Network: ['The connection, and changes to it as they happen.', [
      ['getStatus', () => P.Network.getStatus()],
    ]],
    Preferences: ['Text values that survive restarts.', [
      ['input', 'key', 'Key', 'theme'],
      ['input', 'val', 'Value', 'dark'],
      ['set', () => P.Preferences.set({ key: value('key'), value: value('val') })],
      ['get', () => P.Preferences.get({ key: value('key') })],
      ['keys', () => P.Preferences.keys()],
      ['remove', () => P.Preferences.remove({ key: value('key') })],
      ['clear', () => P.Preferences.clear()],
    ]],
    PushNotifications: ['Remote notifications (a desktop has no push service).', [
      ['checkPermissions', () => P.PushNotifications.checkPermissions()],
      ['requestPermissions', () => P.PushNotifications.requestPermissions()],
      ['register', () => P.PushNotifications.register()],
      ['getDeliveredNotifications', () => P.PushNotifications.getDeliveredNotifications()],
    ]],
    Share: ['The share sheet: copy, save to a file, open.', [
      ['share text', () => P.Share.share({ title: 'Ostrel', text: 'Shared from the Ostrel demo' })],
      ['share a link', () => P.Share.share({ title: 'A link', url: 'https://example.org/' })],
      ['canShare', () => P.Share.canShare()],
    ]],
    SplashScreen: ['The launch screen, shown again on demand.', [
      ['show for 2 s', () => P.SplashScreen.show({ showDuration: 2000 })],
      ['show, then hide after 1 s', async () => {
        await P.SplashScreen.show({ autoHide: false });
        setTimeout(() => P.SplashScreen.hide(), 1000);
      }],
    ]],
    StatusBar: ['The strip at the top of the screen.', [
      ['getInfo', () => P.StatusBar.getInfo()],
      ['style DARK (light text)', () => P.StatusBar.setStyle({ style: 'DARK' })],
      ['style LIGHT (dark text)', () => P.StatusBar.setStyle({ style: 'LIGHT' })],
      ['background #FFD166', () => P.StatusBar.setBackgroundColor({ color: '#FFD166' })],
      ['background #1E2A38', () => P.StatusBar.setBackgroundColor({ color: '#1E2A38' })],
      ['hide', () => P.StatusBar.hide()],
      ['show', () => P.StatusBar.show()],
      ['overlay the page', () => P.StatusBar.setOverlaysWebView({ overlay: true })],
      ['do not overlay', () => P.StatusBar.setOverlaysWebView({ overlay: false })],
    ]],
  };

  async function photo(promise) {
    const result = await promise;
    showImages([result.webPath || result.dataUrl]);
    return result;
  }
  async function photos(promise) {
    const result = await promise;
    showImages(result.photos.map((p) => p.webPath));
    return result;
  }
  function showImages(sources) {
    for (const old of page.querySelectorAll('img.photo')) old.remove();
    for (const src of sources) {
      if (!src) continue;
      const img = document.createElement('img');
      img.className = 'photo';
      img.src = src;
      page.append(img);
    }
  }

  function render() {
    const name = decodeURIComponent(location.hash.slice(1));
    const back = document.getElementById('back');
    const title = document.getElementById('title');
    page.replaceChildren();
    if (!P) {
      page.textContent = 'This page needs the Ostrel native host (ostrel-desktop).';
      return;
    }
    if (!pages[name]) {
      back.hidden = true;
      title.textContent = 'Ostrel Demo';
      const list = document.createElement('ul');
      list.className = 'plugins';
      for (const [plugin, [about]] of Object.entries(pages)) {
        const li = document.createElement('li');
        li.innerHTML = '<a></a>';
        li.firstChild.href = '#' + plugin;
        li.firstChild.textContent = plugin;
        const small = document.createElement('small');
        small.textContent = about;
        li.firstChild.append(small);
        list.append(li);
      }
      page.append(list);
      return;
    }
    back.hidden = false;
    title.textContent = name;
    const [about, actions] = pages[name];
    const p = document.createElement('p');
    p.textContent = about;
    page.append(p);
    for (const action of actions) {
      if (action[0] === 'input') {
        const label = document.createElement('label');
        label.textContent = action[2];
        const input = document.createElement('input');
        input.id = action[1];
        input.value = action[3];
        label.append(input);
        page.append(label);
        continue;
      }
      const button = document.createElement('button');
      button.textContent = action[0];
      button.addEventListener('click', () => run(name + '.' + action[0], action[1]));
      page.append(button);
    }
  }

  window.addEventListener('hashchange', render);
  render();
  if (!P) return;
  // Everything the plug-ins report, as it happens.
  const listen = {
    App: ['appStateChange', 'pause', 'resume', 'appUrlOpen'],
    Browser: ['browserPageLoaded', 'browserFinished'],
    Keyboard: ['keyboardWillShow', 'keyboardDidShow', 'keyboardWillHide', 'keyboardDidHide'],
    Network: ['networkStatusChange'],
    PushNotifications: ['registration', 'registrationError', 'pushNotificationReceived', 'pushNotificationActionPerformed'],
    StatusBar: ['statusBarVisibilityChanged', 'statusBarOverlayChanged'],
  };
  for (const [plugin, names] of Object.entries(listen))
    for (const eventName of names) P[plugin].addListener(eventName, (data) => logEvent(plugin + ' ' + eventName, data));
  window.addEventListener('statusTap', () => logEvent('statusTap'));
  P.SplashScreen.hide();
})();
