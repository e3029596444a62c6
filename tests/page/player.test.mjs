// The demo player's own cost at rest: its position moves only while playing,
// and not while the page is hidden (the window minimised or covered).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import { resolve } from 'node:path';
import { launchBrowser } from './lib/launcher.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

test('the demo player animates only while playing and seen', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(pathToFileURL(resolve('demo/player.html')).href);
    const state = () => page.evaluate(() => ({
      running: document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName),
      label: document.getElementById('playState').textContent,
    }));
    // Hidden or seen, as the engine reports it to the page.
    const setSeen = (seen) => page.evaluate((s) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (s ? 'visible' : 'hidden') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, seen);

    assert.deepEqual(await state(), { running: [], label: '일시정지' });
    await page.getByRole('button', { name: '재생', exact: true }).click();
    assert.deepEqual(await state(), { running: ['play'], label: '재생 중' });
    await setSeen(false);
    assert.deepEqual((await state()).running, []);
    await setSeen(true);
    assert.deepEqual((await state()).running, ['play']);
    await page.getByRole('button', { name: '일시정지', exact: true }).click();
    assert.deepEqual(await state(), { running: [], label: '일시정지' });
  } finally {
    await page.close();
  }
});
