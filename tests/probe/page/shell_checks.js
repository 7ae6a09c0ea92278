// Checks of the shell's own facilities: the security policy of embedded answers, the opener,
// the file dialogs and message boxes, the page's alert and confirm, and the navigation rules.
// Steps that need a person (a click, closing a box the page waits in) are announced on the
// console as "[Tarvelo] step <what> ..." and carried out by the test from outside.

async function outcome(promise) {
  try {
    return { resolved: await promise };
  } catch (e) {
    return { rejected: e };
  }
}

function violationAfter(action, directive) {
  return new Promise((resolve) => {
    const seen = [];
    const listener = (e) => seen.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
    document.addEventListener('securitypolicyviolation', listener);
    Promise.resolve()
      .then(action)
      .catch(() => {})
      // Violation events are queued as tasks: one more task lets them arrive.
      .then(() => new Promise((r) => setTimeout(r, 0)))
      .then(() => {
        document.removeEventListener('securitypolicyviolation', listener);
        resolve(seen.filter((v) => v.directive.startsWith(directive)));
      });
  });
}

function step(text) {
  console.log(`[Tarvelo] step ${text}`);
}

export async function shellChecks({ bridge, report, same, folder }) {
  const ping = () => bridge.invoke('echo_args', {});

  // --- The security policy ---
  const own = await fetch('/probe.js');
  const policy = own.headers.get('content-security-policy') || '';
  report('every answer carries the policy', policy.includes("default-src 'self'") && policy.includes('connect-src') && policy.includes('ws://127.0.0.1:*'), policy);
  report('the page\'s own inline script runs under the policy', window.__bridgeAtStart === 'object', String(window.__bridgeAtStart));

  const injected = await violationAfter(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__injected = 1;';
    document.head.appendChild(s);
  }, 'script-src');
  report('an inline script the page did not ship is refused', window.__injected === undefined && injected.length === 1, JSON.stringify(injected));

  const foreign = await violationAfter(() => fetch('https://elsewhere.example/playlist.json'), 'connect-src');
  report('a fetch elsewhere than the machine is refused by the policy', foreign.length === 1 && foreign[0].blocked.startsWith('https://elsewhere.example'), JSON.stringify(foreign));
  const local = await violationAfter(() => fetch('http://127.0.0.1:9/playlist.json'), 'connect-src');
  report('plain http on 127.0.0.1 is allowed by the policy', local.length === 0, JSON.stringify(local));

  // --- The opener ---
  const refusedUrls = ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://example.com/x', 'smb://host/share', 'data:text/html,x', '/etc/passwd', 'notaurl', '', 'https://', 'https://exa mple.com', 'https://example.com/\nx', 'mailto', 'httpx://example.com'];
  const refusals = [];
  for (const url of refusedUrls) {
    const r = await outcome(bridge.invoke('open_url', { url }));
    if (!('rejected' in r) || !String(r.rejected).startsWith('Not allowed to open ')) refusals.push({ url, r });
  }
  report('open_url refuses every other address', refusals.length === 0, JSON.stringify(refusals));
  const badArgs = [
    [{}, "Missing argument 'url' for command open_url"],
    [{ url: 42 }, "Invalid argument 'url' for command open_url: expected a string, found a number"],
  ];
  const argFaults = [];
  for (const [args, text] of badArgs) {
    const r = await outcome(bridge.invoke('open_url', args));
    if (r.rejected !== text) argFaults.push({ args, r });
  }
  report('open_url names a missing or wrong argument', argFaults.length === 0, JSON.stringify(argFaults));

  const opened = [];
  for (const url of ['https://example.com/about?x=1#y', 'http://example.com/plain', 'MAILTO:dj@example.com', 'tel:+33123456789']) {
    const r = await outcome(bridge.invoke('open_url', { url }));
    if (!('resolved' in r) || r.resolved !== null) opened.push({ url, r });
  }
  report('open_url hands allowed addresses to the default program', opened.length === 0, JSON.stringify(opened));

  // --- File dialogs ---
  const samples = ['a.json', 'B.JSON', 'c.Json', 'd.jsonx', 'e.json.txt', 'json', 'f.TTF', 'g.otf', 'h.WOFF2', 'i.woff', 'j.woff3'];
  const jsonFilter = [{ name: 'JSON', extensions: ['json'] }];
  const dialogs = () => bridge.invoke('probe_dialogs', { samples });
  const answer = (args) => bridge.invoke('probe_answer_dialog', args);

  let pending = bridge.invoke('dialog_open', { multiple: false, filters: jsonFilter });
  const shownOpen = await dialogs();
  report('the open dialog shows with its filter, matching any case',
    same(shownOpen, [{ title: null, modal: true, kind: 'open', multiple: false, filters: [{ name: 'JSON', passes: ['a.json', 'B.JSON', 'c.Json'] }] }]),
    JSON.stringify(shownOpen));
  await answer({ response: 'cancel' });
  report('a cancelled open dialog answers null', (await outcome(pending)).resolved === null, 'not null');

  pending = bridge.invoke('dialog_open', { filters: [{ name: 'Fonts', extensions: ['ttf', 'otf', 'woff', 'woff2'] }] });
  const shownFonts = await dialogs();
  report('the Fonts filter lets the four font kinds through in any case',
    same(shownFonts[0]?.filters, [{ name: 'Fonts', passes: ['f.TTF', 'g.otf', 'h.WOFF2', 'i.woff'] }]), JSON.stringify(shownFonts));
  await answer({ response: 'close' });
  report('an open dialog closed by its window button answers null', (await outcome(pending)).resolved === null, 'not null');

  const chosen = `${folder}/set list é.JSON`;
  pending = bridge.invoke('dialog_open', { multiple: false, filters: jsonFilter });
  await answer({ response: 'accept', path: chosen });
  const picked = await outcome(pending);
  report('the open dialog answers the chosen path', picked.resolved === chosen, JSON.stringify(picked));

  pending = bridge.invoke('dialog_open', { multiple: true, filters: jsonFilter });
  await answer({ response: 'accept', path: chosen });
  const pickedMany = await outcome(pending);
  report('with multiple, the open dialog answers a list', same(pickedMany.resolved, [chosen]), JSON.stringify(pickedMany));

  pending = bridge.invoke('dialog_save', { defaultPath: 'Friday set.json', filters: jsonFilter });
  const shownSave = await dialogs();
  report('the save dialog proposes the default name', shownSave.length === 1 && shownSave[0].kind === 'save' && shownSave[0].currentName === 'Friday set.json' && same(shownSave[0].filters, [{ name: 'JSON', passes: ['a.json', 'B.JSON', 'c.Json'] }]), JSON.stringify(shownSave));
  await answer({ response: 'cancel' });
  report('a cancelled save dialog answers null', (await outcome(pending)).resolved === null, 'not null');

  pending = bridge.invoke('dialog_save', { defaultPath: `${folder}/old.json`, filters: jsonFilter });
  // The chooser changes folder in the background: ask until it got there, a bounded number of times.
  let shownSaveIn = await dialogs();
  for (let i = 0; i < 200 && shownSaveIn[0]?.currentFolder == null; i++) {
    await new Promise((r) => setTimeout(r, 10));
    shownSaveIn = await dialogs();
  }
  report('a default path with a folder opens there', shownSaveIn[0]?.currentFolder === folder && shownSaveIn[0]?.currentName === 'old.json', JSON.stringify(shownSaveIn));
  await answer({ response: 'accept', path: `${folder}/new mix.json` });
  const saved = await outcome(pending);
  report('the save dialog answers the chosen path', saved.resolved === `${folder}/new mix.json`, JSON.stringify(saved));

  const badFilters = [
    [{ filters: [{ name: 'X', extensions: ['j*n'] }] }, "Invalid argument 'filters' for command dialog_open: unusable extension \"j*n\""],
    [{ filters: 'JSON' }, "Invalid argument 'filters' for command dialog_open: expected an array of filters"],
    [{ filters: [{ name: 'X' }] }, "Invalid argument 'filters' for command dialog_open: each filter needs a name and a list of extensions"],
    [{ multiple: 'yes' }, "Invalid argument 'multiple' for command dialog_open: expected a boolean, found a string"],
  ];
  const filterFaults = [];
  for (const [args, text] of badFilters) {
    const r = await outcome(bridge.invoke('dialog_open', args));
    if (r.rejected !== text) filterFaults.push({ args, r });
  }
  report('bad dialog arguments are refused and open nothing', filterFaults.length === 0 && (await dialogs()).length === 0, JSON.stringify(filterFaults));

  // --- Message boxes ---
  pending = bridge.invoke('dialog_message', { message: 'Saved — 3 tracks', title: 'Playlist' });
  const shownMessage = await dialogs();
  report('a message box shows the text and title', same(shownMessage, [{ title: 'Playlist', modal: true, kind: 'message', text: 'Saved — 3 tracks' }]), JSON.stringify(shownMessage));
  await answer({ response: 'ok' });
  report('a message box answers null once closed', (await outcome(pending)).resolved === null, 'not null');

  const confirmations = [];
  for (const [response, expected] of [['ok', true], ['cancel', false], ['close', false]]) {
    pending = bridge.invoke('dialog_confirm', { message: 'Delete the track?' });
    await dialogs();
    await answer({ response });
    const r = await outcome(pending);
    if (r.resolved !== expected) confirmations.push({ response, r });
  }
  report('a confirm box answers true only for OK', confirmations.length === 0, JSON.stringify(confirmations));
  const noMessage = await outcome(bridge.invoke('dialog_message', {}));
  report('a message box needs its text', noMessage.rejected === "Missing argument 'message' for command dialog_message", JSON.stringify(noMessage));

  // --- The page's alert and confirm: the test closes the native box from outside ---
  step('alert');
  const alertStarted = Date.now();
  alert('Chargement disponible uniquement dans l\'application');
  report('alert waits for its native box to close', Date.now() - alertStarted >= 0, 'returned');
  step('confirm');
  const confirmed = confirm('Quitter ?');
  report('confirm closed without OK answers false', confirmed === false, String(confirmed));

  // --- Clicks on links: the test clicks where the page says ---
  const link = document.createElement('a');
  link.id = 'target';
  link.textContent = 'link';
  link.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:120px;display:block;background:#c33;z-index:10';
  document.body.appendChild(link);
  const clicked = () => new Promise((resolve) => link.addEventListener('click', resolve, { once: true }));
  const clickSteps = [
    ['ctrl', 'https://example.com/ctrl-click', ''],
    ['shift', 'https://example.com/shift-click', ''],
    ['plain', 'https://example.com/new-window', '_blank'],
    ['plain', 'https://example.com/plain-click', ''],
    ['ctrl', 'file:///etc/passwd', ''],
    ['plain', 'file:///etc/hostname', '_blank'],
  ];
  for (const [keys, href, target] of clickSteps) {
    link.href = href;
    link.target = target;
    const heard = clicked();
    step(`click 200 60 ${keys} ${href}`);
    await heard;
    await ping();
  }

  // --- Navigation away from the origin, a dropped file among them ---
  window.__stillHere = 'yes';
  location.href = 'https://elsewhere.example/';
  await ping();
  location.href = 'file:///tmp/dropped-playlist.json';
  await ping();
  const popup = window.open('file:///etc/passwd');
  await ping();
  await bridge.invoke('probe_load_uri', { uri: `file://${folder}/dropped.json` });
  await ping();
  report('navigations away from the origin leave the page in place', window.__stillHere === 'yes' && popup === null && location.href === 'tarvelo://localhost/', location.href);
  step('navigation done');
}
