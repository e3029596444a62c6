// Idle means idle: while the hosted application is shown, the launcher adds
// nothing to the cost of showing it. Its card and glow are out of rendering
// once the frame has faded in, none of their animations runs, and the
// heartbeat is the page's one timer. When the frame goes, the card is back at
// once with its animations.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openLauncher } from './lib/launcher.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

// Live timers of the top document, recorded from before the page's script.
function trackTimers() {
  if (window.top !== window) return;
  const live = new Map();
  window.__timers = live;
  const wrap = (set, clear, kind) => {
    const original = window[set];
    const cancel = window[clear];
    window[set] = function (fn, ms, ...rest) {
      const callback = kind === 'timeout' ? (...args) => { live.delete(id); return fn(...args); } : fn;
      const id = original.call(this, callback, ms, ...rest);
      live.set(id, `${kind} ${ms ?? 0}`);
      return id;
    };
    window[clear] = function (id) {
      live.delete(id);
      return cancel.call(this, id);
    };
  };
  wrap('setTimeout', 'clearTimeout', 'timeout');
  wrap('setInterval', 'clearInterval', 'interval');
}

const realSleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What of the launcher's own layers can cost anything: whether the card and
// the glow render, and the animations and transitions that run.
function rendering(l) {
  return l.page.evaluate(() => ({
    card: getComputedStyle(document.getElementById('shellContainer')).visibility,
    glow: getComputedStyle(document.querySelector('.ambient-glow')).visibility,
    running: document.getAnimations()
      .filter((a) => a.playState === 'running')
      .map((a) => a.animationName ?? `transition of ${a.transitionProperty}`)
      .sort(),
  }));
}

// CSS transitions run on the page's real time, not on the fake clock.
async function renderingOnceSettled(l, want) {
  let last;
  for (let i = 0; i < 40; i++) {
    last = await rendering(l);
    if (want(last)) return last;
    await realSleep(50);
  }
  return last;
}

test('while the hosted application shows, nothing of the card renders or animates and the heartbeat is the one timer', async () => {
  const l = await openLauncher(browser, { initScripts: [trackTimers] });
  // Checking: the card is seen, and its spinner, moving bar and logo play.
  assert.deepEqual(await rendering(l), {
    card: 'visible', glow: 'visible', running: ['progressMove', 'pulse', 'spin'],
  });

  await l.connect(0);
  const shown = await renderingOnceSettled(l, (r) => r.card === 'hidden' && r.running.length === 0);
  assert.deepEqual(shown, { card: 'hidden', glow: 'hidden', running: [] });
  assert.deepEqual([...(await l.page.evaluate(() => [...window.__timers.values()]))], ['interval 8000']);
  await l.run(30000); // heartbeats come and go; nothing else starts
  assert.deepEqual([...(await l.page.evaluate(() => [...window.__timers.values()]))], ['interval 8000']);

  // The application's server goes away: the card is back at once, animated.
  await l.post({ type: 'SERVER_OFFLINE', status: 503 });
  const offline = await rendering(l);
  assert.equal(offline.card, 'visible');
  assert.equal(offline.glow, 'visible');
  assert.ok(offline.running.includes('pulse'), offline.running.join(', '));
  assert.deepEqual(l.errors, []);
  await l.close();
});
