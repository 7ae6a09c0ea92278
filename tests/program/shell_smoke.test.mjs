// The program starts on a virtual display with fresh folders, opens its embedded page, and
// the page's command call goes through the bridge to the back end and back.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import WebSocket from 'ws';

import { Shell, canReadWindows, canScreenshot, screenSize, screenshot, startDisplay, windowGeometry } from './shell.mjs';

let display;
let shell;

before(async () => {
  display = await startDisplay();
  shell = new Shell({ display: display.display });
});

after(async () => {
  if (shell) assert.ok(await shell.stop(), 'the program left processes behind');
  if (display) assert.ok(await display.stop(), 'Xvfb did not end');
});

test('a command call from the page round-trips through the bridge', async () => {
  const said = await shell.waitForPageLine('get_ws_status ', 60000);
  const ok = /^get_ws_status ok (.+)$/.exec(said);
  assert.ok(ok, said);
  const status = JSON.parse(ok[1]);
  assert.deepEqual(Object.keys(status), ['ready', 'port', 'connected_clients']);
  assert.equal(typeof status.ready, 'boolean');
  assert.ok(Number.isInteger(status.port) && status.port > 0);
  assert.equal(status.connected_clients, 0);
});

test('an overlay client connecting reaches the page as an event', async () => {
  // The server may have announced itself before the page listened; its status is then read.
  const said = await shell.waitForPageLine('get_ws_status ok ', 60000);
  let { ready, port } = JSON.parse(said.slice('get_ws_status ok '.length));
  if (!ready) ({ port } = JSON.parse((await shell.waitForPageLine('event ws:server-status ', 10000)).slice('event ws:server-status '.length)));
  const client = new WebSocket(`ws://127.0.0.1:${port}`);
  try {
    await new Promise((resolve, reject) => { client.on('open', resolve); client.on('error', reject); });
    const event = await shell.waitForPageLine('event ws:client-connected ', 10000);
    assert.deepEqual(JSON.parse(event.slice('event ws:client-connected '.length)), { client_count: 1 });
  } finally {
    client.close();
  }
  const gone = await shell.waitForPageLine('event ws:client-disconnected ', 10000);
  assert.deepEqual(JSON.parse(gone.slice('event ws:client-disconnected '.length)), { client_count: 0 });
});

test('the window is titled Tarvelo, 1200 by 800, centred on the screen', { skip: !canReadWindows() && 'no xwininfo' }, () => {
  const geometry = windowGeometry(display.display, 'Tarvelo');
  assert.ok(geometry, 'no window titled Tarvelo');
  assert.deepEqual(geometry, {
    x: (screenSize.width - 1200) / 2,
    y: (screenSize.height - 800) / 2,
    width: 1200,
    height: 800,
  });
});

test('the window shows the page', { skip: !canScreenshot() && 'no screenshot tool (imagemagick)' }, async () => {
  const file = await screenshot(display.display, 'shell_window.png');
  assert.ok(file, 'the screen stayed blank');
});

test('ending the program ends every process it started', async () => {
  const pgid = shell.pgid;
  assert.ok(await shell.stop(), `processes of group ${pgid} are still running`);
  const { code, signal } = await shell.exited;
  assert.ok(code !== null || signal !== null);
  shell = null;
});
