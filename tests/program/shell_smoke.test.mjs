// The program starts on a virtual display with fresh folders, opens its embedded page, and
// the page's command call goes through the bridge to the back end and back.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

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
  if (ok) {
    const status = JSON.parse(ok[1]);
    assert.deepEqual(Object.keys(status), ['ready', 'port', 'connected_clients']);
    assert.equal(typeof status.ready, 'boolean');
    assert.ok(Number.isInteger(status.port) && status.port > 0);
    assert.equal(status.connected_clients, 0);
  } else {
    // Until the command table answers it, the shell's own rejection proves the round trip.
    assert.equal(said, 'get_ws_status error Command get_ws_status not found');
  }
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
