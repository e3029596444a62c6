// Launch and footprint of the Linux client against a bare browser on the same
// engine showing the same page, side by side in one run:
//   node bench/startup/run.mjs [--runs 6] [--idle-seconds 30] [--page-set still|launcher]
// The bare browser is the engine's own MiniBrowser (or surf) opening the page
// from a file; the client shows the same page embedded. "still" is a page
// without script or animation (the shell's own cost); "launcher" is the real
// launcher page, whose animations and probes keep the engine busy.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { parseArgs } from 'node:util';
import { resolve } from 'node:path';
import { startDesktop, visibleWindows, sleep, waitFor } from '../../tests/e2e/lib/desktop.mjs';

const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '6' },
    'idle-seconds': { type: 'string', default: '30' },
    'page-set': { type: 'string', default: 'still' },
    build: { type: 'string', default: 'build/linux' },
    display: { type: 'string', default: '148' },
  },
});
const runs = Number(values.runs);
const idleSeconds = Number(values['idle-seconds']);
const still = values['page-set'] === 'still';
const client = resolve(values.build, still ? 'bench/startup/orbel_bench_still' : 'src/orbel');
const page = still ? resolve('bench/startup/page/index.html') : resolve(values.build, 'frontend/dist/index.html');
const miniBrowser = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'].find(existsSync);
const bare = miniBrowser
  ? { name: 'MiniBrowser', cmd: miniBrowser, args: [`file://${page}`] }
  : { name: 'surf', cmd: 'surf', args: [`file://${page}`] };

const clkTck = 100;
const cpuTicks = (pid) => {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]);
};
const memory = (pid) => {
  const rss = Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);
  const pss = Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
  return { rss, pss };
};
// The engine's helper processes of a UI process.
const children = (pid) =>
  readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .filter((d) => {
      try {
        return readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(pid);
      } catch {
        return false;
      }
    })
    .map(Number);

async function launch(desk, who) {
  const started = process.hrtime.bigint();
  const child = spawn(who.cmd, who.args, { env: desk.env, stdio: 'ignore' });
  await waitFor(`${who.name} window`, () => visibleWindows(desk).then((w) => w.length > 0), { timeout: 20000, interval: 2 });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  return { child, ms };
}

async function stop(child) {
  const done = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const t = setTimeout(() => child.kill('SIGKILL'), 3000);
  await done;
  clearTimeout(t);
  await sleep(300);
}

const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const desk = await startDesktop({ display: Number(values.display) });
const ours = { name: 'orbel', cmd: client, args: [] };
const times = { orbel: [], bare: [] };
try {
  // Alternate the two so that both see the same machine state; the first pair warms caches.
  for (let i = 0; i <= runs; i++) {
    for (const who of [ours, bare]) {
      const { child, ms } = await launch(desk, who);
      if (i > 0) times[who === ours ? 'orbel' : 'bare'].push(ms);
      await stop(child);
    }
  }
  const footprint = {};
  for (const who of [ours, bare]) {
    const { child } = await launch(desk, who);
    await sleep(5000);
    const mem = memory(child.pid);
    const helpers = children(child.pid);
    const t0 = cpuTicks(child.pid);
    const h0 = helpers.map(cpuTicks);
    await sleep(idleSeconds * 1000);
    const cpu = ((cpuTicks(child.pid) - t0) / clkTck / idleSeconds) * 100;
    const helperCpu = helpers.map((p, k) => ((cpuTicks(p) - h0[k]) / clkTck / idleSeconds) * 100);
    footprint[who.name] = { ...mem, cpu, helperCpu: helperCpu.reduce((a, b) => a + b, 0) };
    await stop(child);
  }
  const o = footprint.orbel;
  const b = footprint[bare.name];
  const result = {
    pageSet: values['page-set'],
    runs,
    launchMs: { orbel: median(times.orbel), [bare.name]: median(times.bare) },
    launchRatio: +(median(times.orbel) / median(times.bare)).toFixed(3),
    uiProcess: {
      orbel: { rssKiB: o.rss, pssKiB: o.pss },
      [bare.name]: { rssKiB: b.rss, pssKiB: b.pss },
      rssRatio: +(o.rss / b.rss).toFixed(3),
      pssRatio: +(o.pss / b.pss).toFixed(3),
    },
    idleCpuPercent: {
      orbelUi: +o.cpu.toFixed(3),
      orbelEngineHelpers: +o.helperCpu.toFixed(3),
      [`${bare.name}Ui`]: +b.cpu.toFixed(3),
      [`${bare.name}EngineHelpers`]: +b.helperCpu.toFixed(3),
    },
    samplesMs: times,
  };
  console.log(JSON.stringify(result, null, 2));
} finally {
  await desk.stop();
}
