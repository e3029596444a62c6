// Launcher page benchmark: the size of the built page, and, with the real
// client, the time from launch to the hosted application on screen and from
// the server's death to the offline card. Prints a Markdown table.
//
//   node bench/page/run.mjs [--page build/linux/frontend/dist/index.html] [--client build/linux/src/orbel] [--runs 3] [--display 169]

import { readFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    page: { type: 'string', default: 'build/linux/frontend/dist/index.html' },
    client: { type: 'string' },
    runs: { type: 'string', default: '3' },
    display: { type: 'string', default: '169' },
  },
});

const rows = [];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const html = readFileSync(values.page);
const logo = /src="(data:image\/svg\+xml;base64,[^"]+)"/.exec(html.toString())?.[1] ?? '';
rows.push(['index.html size', `${(html.length / 1024).toFixed(1)} kB (${html.length} B)`, '< 60 kB incl. logo']);
rows.push(['  of which the logo data URI', `${(logo.length / 1024).toFixed(1)} kB`, '']);
rows.push(['  gzip-compressed', `${(gzipSync(html).length / 1024).toFixed(1)} kB`, '']);

if (values.client && existsSync(values.client)) {
  const { startDesktop, startClient, screenshot, waitFor } = await import('../../tests/e2e/lib/desktop.mjs');
  const { startDemoServer, screenState } = await import('../../demo/harness.mjs');
  const work = mkdtempSync(join(tmpdir(), 'orbel-bench-page-'));
  const desk = await startDesktop({ display: Number(values.display) });
  const shot = join(work, 'screen.png');
  const waitForScreen = (state, timeout) => waitFor(state, async () => {
    await screenshot(desk, shot);
    return (await screenState(shot)) === state && Date.now();
  }, { timeout, interval: 50 });

  const launch = [];
  const death = [];
  try {
    for (let i = 0; i < Number(values.runs); i += 1) {
      const demo = await startDemoServer();
      const c = await startClient(desk, { binary: values.client, driver: false });
      try {
        launch.push((await waitForScreen('app', 30000)) - c.startedAt);
        await new Promise((r) => setTimeout(r, 1000 + Math.random() * 4000)); // land anywhere in the heartbeat's period
        await demo.stop();
        const stoppedAt = Date.now();
        death.push((await waitForScreen('offline', 20000)) - stoppedAt);
      } finally {
        await c.stop();
        await demo.stop();
      }
    }
  } finally {
    await desk.stop();
    rmSync(work, { recursive: true, force: true });
  }
  rows.push([`launch → hosted app visible (local server only), ${launch.length} runs`,
    `median ${median(launch)} ms (${launch.join(', ')})`, '']);
  rows.push([`server death → offline card, ${death.length} runs`,
    `median ${median(death)} ms, max ${Math.max(...death)} ms (${death.join(', ')})`, '≤ 8 s heartbeat + 3 s probe limit']);
}

console.log('| Measure | Result | Target |\n|---|---|---|');
for (const [what, result, target] of rows) console.log(`| ${what} | ${result} | ${target} |`);
