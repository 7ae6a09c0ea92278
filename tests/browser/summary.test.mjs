// The session summary in Chromium against the built front-end: a recording made through the
// page, its timeline, the intro and play editors, and a replay with its lock and Stop button.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { WAIT, freezeClock, plainFridaySet as playlist, recover, recoverable, useHarness, withApp } from '../lib/browser_suite.mjs';
import { defaultConfig } from '../lib/fake_shell.mjs';

const harness = useHarness();

// Opens the editor on the recovered sample set with the page's clock under the test's control.
async function openRecovered(theme) {
  const config = { ...(await defaultConfig()), language: 'en', theme };
  const app = await harness.open({ width: 1200, height: 800, shell: { config, autosave: recoverable(playlist()) } });
  await freezeClock(app.page);
  await recover(app.page);
  return app;
}

const playButton = (page, index) => page.locator('.track-item [data-test="play"]').nth(index);

// Records: Night Drive from 0:12.345 to 0:50, Glass Harbour from 0:40 to the end at 1:10.
async function record(page) {
  await page.locator('[data-test="start"]').click();
  await page.clock.runFor(12_345);
  await playButton(page, 0).click();
  await page.clock.runFor(27_655);
  await playButton(page, 1).click();
  await page.clock.runFor(10_000);
  await playButton(page, 0).click();
  await page.clock.runFor(20_000);
  await page.locator('[data-test="stop"]').click();
  await page.locator('[data-test="confirm-stop"]').click();
  await page.locator('[data-test="summary"]').click();
  await page.locator('.summary-section .timeline-wrapper').waitFor(WAIT);
}

// Dialogs fade in, on the page's clock, which the test holds: move it past the fade.
async function settled(page) {
  await page.clock.runFor(400);
}

async function texts(locator) {
  return locator.evaluateAll((nodes) => nodes.map((node) => node.textContent.trim()));
}

describe('session summary', () => {
  for (const theme of ['dark', 'light']) {
    test(`after a recording shows its timeline and edits the intro and a play (${theme})`, async () => {
      await withApp(await openRecovered(theme), async (app) => {
        const { page } = app;
        await record(page);
        const summary = page.locator('.summary-section');
        assert.deepEqual(await texts(summary.locator('.marker-label')), ['0:00', '1:00']);
        assert.deepEqual(await texts(summary.locator('.track-label .track-title')), ['Night Drive', 'Glass Harbour']);
        assert.deepEqual(await texts(summary.locator('.legend-item')), ['Intro / Outro', 'Vinyl 1', 'Vinyl 2']);
        const first = summary.locator('.track-timeline[data-track="t-1"] .track-segment');
        assert.deepEqual(await texts(first.locator('.segment-start, .segment-end')), ['0:12', '0:50']);
        // The bar's left edge sits 12.345 / 70 of the way across the timeline area.
        const [bar, area] = await Promise.all([first.boundingBox(), summary.locator('.timeline-content').boundingBox()]);
        assert.ok(Math.abs(bar.x - area.x - (area.width * 12_345) / 70_000) < 1.5, `bar at ${bar.x - area.x} of ${area.width}`);
        await app.screenshot(`summary-${theme}`);

        await summary.locator('.intro-outro-label-row[data-row="intro"]').click();
        const editor = page.locator('.edit-dialog');
        assert.equal(await editor.locator('[data-field="seconds"]').inputValue(), '12');
        await settled(page);
        await app.screenshot(`summary-intro-editor-${theme}`);
        await editor.locator('[data-action="save"]').click();
        await editor.waitFor({ state: 'detached', ...WAIT });
        assert.deepEqual(await texts(first.locator('.segment-start, .segment-end')), ['0:12', '0:49']);

        await summary.locator('.track-timeline[data-track="t-2"] .track-segment').click();
        assert.equal(await editor.locator('.edit-track-title').textContent(), 'Glass Harbour');
        assert.equal(await editor.locator('[data-time="end"] [data-field="minutes"]').inputValue(), '1');
        await editor.locator('[data-time="end"] [data-field="seconds"]').fill('5');
        await settled(page);
        await app.screenshot(`summary-play-editor-${theme}`);
        await editor.locator('[data-action="save"]').click();
        await editor.waitFor({ state: 'detached', ...WAIT });
        assert.deepEqual(await texts(summary.locator('.track-timeline[data-track="t-2"] .track-segment :is(.segment-start, .segment-end)')), ['0:39', '1:05']);
      });
    });
  }

  test('a replay locks the edits, plays the set to the overlay and stops on Stop', async () => {
    await withApp(await openRecovered('dark'), async (app) => {
      const { page, shell } = app;
      await record(page);
      const summary = page.locator('.summary-section');
      await summary.locator('.btn-replay').click();
      await summary.locator('.btn-stop-replay').waitFor(WAIT);
      await page.clock.runFor(15_000);
      assert.equal(await summary.locator('.replay-time').textContent(), '0:15');
      await shell.waitForCall('broadcast_playing_update', (args) => args.tracks.map((t) => t.id).join() === 't-1');
      await summary.locator('.global-playhead').waitFor(WAIT);
      await app.screenshot('summary-replay-dark');

      await summary.locator('.track-timeline[data-track="t-1"] .track-segment').click();
      await summary.locator('[data-row="intro"]').first().click();
      assert.equal(await page.locator('.edit-dialog').count(), 0);
      assert.equal(await page.locator('[data-test="add-track"]').count() === 0 || (await page.locator('[data-test="add-track"]').isDisabled()), true);

      const before = shell.callsOf('broadcast_playing_update').length;
      await summary.locator('.btn-stop-replay').click();
      await summary.locator('.btn-replay').waitFor(WAIT);
      assert.equal(await summary.locator('.global-playhead').count(), 0);
      await shell.waitForCall('broadcast_playing_update', (args) => args.tracks.length === 0 && shell.callsOf('broadcast_playing_update').length > before);
    });
  });
});
