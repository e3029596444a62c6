// The launcher page in the real Linux client against the demo server: the
// demo application in the frame, the offline card within one heartbeat of the
// server's death, recovery when it returns. A screenshot of each state is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop, startClient, screenshot, sleep, waitFor } from './lib/desktop.mjs';
import { startDemoServer, screenState } from '../../demo/harness.mjs';

const client = process.env.ORBEL_CLIENT;
const artifacts = join(process.env.ORBEL_ARTIFACTS || 'artifacts', 'launcher');
// The heartbeat's period and the native probe's time limit: the card must be
// up within their sum after the server dies, plus the time to take a screenshot.
const HEARTBEAT_MS = 8000;
const PROBE_LIMIT_MS = 3000;
const SCREENSHOT_SLACK_MS = 1000;

let desk;
before(async () => {
  mkdirSync(artifacts, { recursive: true });
  desk = await startDesktop({ display: [160, 169] });
});
after(async () => desk && (await desk.stop()));

// Polls the screen until it shows `state`; resolves with the moment it first did.
async function waitForScreen(state, timeout) {
  const file = join(artifacts, 'poll.bmp');
  return waitFor(`the screen to show ${state}`, async () => {
    await screenshot(desk, file);
    return (await screenState(file)) === state && Date.now();
  }, { timeout, interval: 100 });
}

test('the client shows the demo app, the offline card when the server dies, and the app again when it returns', async () => {
  // A slow server first, so that the card is seen while it checks.
  let demo = await startDemoServer({ mode: 'slow', delayMs: 2800 });
  const c = await startClient(desk, { binary: client, driver: false });
  try {
    // Best effort: on a loaded machine the first paint may come after the check.
    await waitForScreen('checking', 8000).catch(() => {});
    await screenshot(desk, join(artifacts, 'launcher-1-checking.png'));
    await demo.control({ mode: 'online' });

    await waitForScreen('app', 20000);
    await sleep(500);
    await screenshot(desk, join(artifacts, 'launcher-2-app.png'));

    await demo.stop();
    const stoppedAt = Date.now();
    const offlineAt = await waitForScreen('offline', HEARTBEAT_MS + PROBE_LIMIT_MS + 5000);
    console.log(`# server death to offline card: ${offlineAt - stoppedAt} ms`);
    assert.ok(offlineAt - stoppedAt <= HEARTBEAT_MS + PROBE_LIMIT_MS + SCREENSHOT_SLACK_MS,
      `offline card after ${offlineAt - stoppedAt} ms`);
    await sleep(400);
    await screenshot(desk, join(artifacts, 'launcher-3-offline.png'));

    // The countdown's attempts keep failing while the server is away: the card
    // may show its check for a moment, never the application.
    const seen = new Set();
    for (const until = Date.now() + 6500; Date.now() < until;) {
      seen.add(await screenState(await screenshot(desk, join(artifacts, 'poll.bmp'))));
    }
    assert.ok(!seen.has('app'), [...seen].join(', '));
    await waitForScreen('offline', 6000);

    // ...and the next one after its return brings the application back.
    demo = await startDemoServer();
    const returnedAt = Date.now();
    const recoveredAt = await waitForScreen('app', 15000);
    console.log(`# server return to hosted app visible: ${recoveredAt - returnedAt} ms`);
    await sleep(500);
    await screenshot(desk, join(artifacts, 'launcher-4-recovered.png'));

    // A server that answers 503 is caught by the heartbeat as well.
    await demo.control({ mode: '503' });
    await waitForScreen('offline', HEARTBEAT_MS + PROBE_LIMIT_MS + 5000);
    await demo.control({ mode: 'online' });
    await waitForScreen('app', 15000);
    assert.equal(c.exited, false);
  } finally {
    await c.stop();
    await demo.stop();
  }
});
