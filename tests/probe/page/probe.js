// Exercises window.__TARVELO__ against the probe's command table and reports each check on
// the console as "[Tarvelo] check <name> ok" or "[Tarvelo] check <name> FAIL <why>".
const bridge = window.__TARVELO__;
const results = [];

function report(name, ok, why) {
  results.push(ok);
  console.log(`[Tarvelo] check ${name} ${ok ? 'ok' : 'FAIL ' + why}`);
}

// Equal as JSON values; the order of object keys is not compared here (see the "raw" check).
function canonical(v) {
  if (Array.isArray(v)) return v.map(canonical);
  if (v && typeof v === 'object') return Object.fromEntries(Object.keys(v).sort().map((k) => [k, canonical(v[k])]));
  return v;
}
const same = (a, b) => JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));

async function rejection(promise) {
  try {
    return { resolved: await promise };
  } catch (e) {
    return { rejected: e };
  }
}

async function expectRejection(name, promise, text) {
  const r = await rejection(promise);
  const ok = 'rejected' in r && typeof r.rejected === 'string' && (text instanceof RegExp ? text.test(r.rejected) : r.rejected === text);
  report(name, ok, JSON.stringify(r));
}

async function expectAnswer(name, promise, expected) {
  const r = await rejection(promise);
  report(name, 'resolved' in r && same(r.resolved, expected), `${JSON.stringify(r)} instead of ${JSON.stringify(expected)}`);
}

const tricky = { text: 'é ✓ \u2028 "q" \\ </script><script>alert(1)</script>', n: -12.5, big: 9007199254740991, list: [1, null, true], nested: { a: { b: [] } } };

async function commandChecks() {
  report('bridge defined at document start', window.__bridgeAtStart === 'object', window.__bridgeAtStart);
  try {
    window.__TARVELO__ = {};
  } catch {
    // a module script is strict: the read-only property refuses loudly
  }
  report('bridge cannot be replaced', window.__TARVELO__ === bridge && Object.isFrozen(bridge), 'replaced');

  await expectRejection('unknown command', bridge.invoke('no_such_command', {}), 'Command no_such_command not found');
  await expectRejection('name not a string', bridge.invoke(42, {}), 'Command name must be a string');
  await expectRejection('arguments not an object', bridge.invoke('echo_args', [1, 2]), 'Arguments of command echo_args must be a JSON object');
  await expectRejection('arguments that cannot be sent', bridge.invoke('echo_args', { n: 1n }), /^Arguments of echo_args cannot be sent: /);
  await expectAnswer('arguments round trip', bridge.invoke('echo_args', tricky), tricky);
  await expectAnswer('no arguments is an empty object', bridge.invoke('echo_args'), {});

  const raw = await rejection(bridge.invoke('raw', {}));
  report('answer keeps its key order', 'resolved' in raw && JSON.stringify(raw.resolved) === '{"zeta":1,"alpha":[true,null],"mid":{"b":2,"a":1}}', JSON.stringify(raw));
  await expectAnswer('text answer', bridge.invoke('text', {}), 'a "text" answer');
  await expectAnswer('null answer', bridge.invoke('null', {}), null);
  await expectAnswer('answer from a worker thread', bridge.invoke('later', {}), 'later');
  await expectRejection('command error text', bridge.invoke('fail', {}), 'Cannot read file: "x" — é');
  await expectRejection('worker error text', bridge.invoke('fail_later', {}), 'failed later');
  await expectRejection('command that throws', bridge.invoke('throw', {}), 'probe threw');

  const many = await Promise.all(Array.from({ length: 50 }, (_, i) => bridge.invoke(i % 2 ? 'echo_args' : 'echo_later', { i })));
  report('concurrent calls get their own answers', many.every((a, i) => a.i === i), JSON.stringify(many));
  await longTextChecks();
}

// Argument texts long enough to go in several messages (the bridge cuts them in pieces of
// 262,144 characters): they arrive whole, each call's own, wherever the cuts fall.
async function longTextChecks() {
  // The key's seven characters put every pair of surrogates across an even offset, where the
  // pieces are cut: a pair cut in two would arrive as two broken characters.
  const music = { tx: '🎵'.repeat(300000), tail: 'é "quoted" \\ 東京 \n' };
  const musicText = JSON.stringify(music);
  const pictures = { pictures: Array.from({ length: 12 }, (_, i) => String(i).repeat(100000)), name: '夜' };
  const picturesText = JSON.stringify(pictures);
  // Given as texts to be joined, cut inside a key, inside an escape, with an empty text among them.
  const cuts = [3, musicText.indexOf('\\') + 1, musicText.length - 2];
  const texts = [0, ...cuts].map((from, i) => musicText.slice(from, cuts[i] ?? musicText.length));
  texts.splice(2, 0, '');
  const [asPieces, beside] = await Promise.all([rejection(bridge.invokeJson('echo_later', texts)), rejection(bridge.invokeJson('echo_args', picturesText))]);
  report('long arguments in pieces arrive whole', 'resolved' in asPieces && same(asPieces.resolved, music), JSON.stringify(asPieces).slice(0, 200));
  report('a long call beside another keeps its own pieces', 'resolved' in beside && same(beside.resolved, pictures), JSON.stringify(beside).slice(0, 200));
  await expectRejection('long arguments that are no JSON', bridge.invokeJson('echo_args', musicText.slice(0, -1)), /^Malformed command call/);
  await expectRejection('arguments that are no text', bridge.invokeJson('echo_args', [musicText, 5]), 'Arguments of echo_args must be JSON text');
}

async function eventChecks() {
  let threw = false;
  try {
    bridge.listen('probe:seq');
  } catch (e) {
    threw = e instanceof TypeError;
  }
  report('listen needs a callback', threw, 'no TypeError');

  const seq = [];
  let removedHeard = 0;
  let afterThrowing = 0;
  bridge.listen('probe:seq', () => {
    throw new Error('a failing listener');
  });
  bridge.listen('probe:seq', (payload) => seq.push(payload.n));
  bridge.listen('probe:seq', () => afterThrowing++);
  const unlisten = bridge.listen('probe:seq', () => removedHeard++);
  unlisten();
  unlisten();
  let trickyPayload;
  bridge.listen('probe:tricky', (payload) => (trickyPayload = payload));
  const done = new Promise((resolve) => bridge.listen('probe:done', resolve));

  await bridge.invoke('emit', { count: 300 });
  const donePayload = await done;
  report('events arrive in order', seq.length === 300 && seq.every((n, i) => n === i), JSON.stringify(seq.slice(0, 20)));
  report('a failing listener does not stop the others', afterThrowing === 300, String(afterThrowing));
  report('unlisten stops the listener', removedHeard === 0, String(removedHeard));
  report('payload text stays data', same(trickyPayload, tricky), JSON.stringify(trickyPayload));
  report('empty payload', same(donePayload, {}), JSON.stringify(donePayload));
}

async function assetChecks() {
  const script = await fetch('/probe.js');
  report('fetch sees the Content-Type', script.ok && script.headers.get('content-type') === 'text/javascript; charset=utf-8', script.headers.get('content-type'));
  const route = await fetch('/setup');
  const routeText = await route.text();
  report('a route answers the page', route.headers.get('content-type') === 'text/html; charset=utf-8' && routeText.includes('id="result"'), routeText.slice(0, 60));
  const missing = await fetch('/assets/missing.js?v=1');
  report('an unknown asset answers the page', (await missing.text()).includes('id="result"'), missing.headers.get('content-type'));
  report('the page is a secure context', window.isSecureContext === true && !!crypto.subtle, String(window.isSecureContext));
}

// The shell-facility checks run in their own run of the probe (TARVELO_PROBE_MODE=shell). They
// end with a load of the page's own origin, so the test sees every load started before it.
const probe = await bridge.invoke('probe_mode', {}).catch(() => ({ mode: 'bridge' }));
if (location.search.includes('after-navigation')) {
  console.log('[Tarvelo] reloaded at ' + location.href);
} else if (probe.mode.startsWith('close-')) {
  const { closeProbe } = await import('/close_probe.js');
  await closeProbe(bridge, probe.mode.slice('close-'.length));
} else {
  if (probe.mode === 'shell') {
    const { shellChecks } = await import('/shell_checks.js');
    await shellChecks({ bridge, report, same, folder: probe.folder }).catch((e) => report('shell checks', false, String(e)));
  } else {
    await assetChecks().catch((e) => report('asset checks', false, String(e)));
    await commandChecks().catch((e) => report('command checks', false, String(e)));
    await eventChecks().catch((e) => report('event checks', false, String(e)));
  }
  const passed = results.filter(Boolean).length;
  document.getElementById('result').textContent = `${passed}/${results.length}`;
  console.log(`[Tarvelo] checks done ${passed}/${results.length}`);
  if (probe.mode === 'shell') location.href = '/?after-navigation';
}
