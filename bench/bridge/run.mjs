// Bridge calls of the Linux client against the floor: a program on the same
// engine with the same page-side bridge script that answers every message at
// once (bench/bridge/floor.cpp). Both show the driver page, which runs the
// timed loops inside the page:
//   unshare -n sh -c 'ip link set lo up && exec node bench/bridge/run.mjs [options]'
// (the driver channel uses the fixed port 127.0.0.1:47811). Options:
//   --rounds 3               rounds; each starts both programs in turn (the order alternates)
//   --methods IsAppFullscreen,Greet
//   --soak 40000             calls (batches of 10,000 at once) before the memory is read again
//   --sides orbel,floor      the programs; name=path adds another driver build (e.g. before=<binary>)
//   --json <file>            also write every sample
//   --perf-case <name> --perf-dir <dir>
//                            record that case (for instance "IsAppFullscreen 10000 at once") with
//                            `perf record -g` on the UI process, one file per side and round
// Per method and program (a call the client turns away counts as answered, and the number
// turned away is reported beside the figure):
//   1 call      200 single calls, 5 ms apart; the mean of their latencies
//   N in a row  N calls, each awaited before the next: wall time / N
//   N at once   N calls issued together, then all awaited: wall time / N
// Latencies come from the page's clock; the engine coarsens it (see the output's clockStepMs),
// so single calls are averaged. Peak threads: the UI process's thread count, read from /proc
// every 5 ms while calls run. Memory: the web process's resident and proportional set sizes
// after a warm-up of 200 calls and again after every call of the run. For the 10,000-call cases
// the UI process's CPU time and context switches (all its threads) per call are shown too.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { startDesktop, startClient, sleep } from '../../tests/e2e/lib/desktop.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '3' },
    methods: { type: 'string', default: 'IsAppFullscreen,Greet' },
    soak: { type: 'string', default: '40000' },
    build: { type: 'string', default: 'build/linux' },
    display: { type: 'string', default: '130-139' },
    sides: { type: 'string', default: 'orbel,floor' },
    json: { type: 'string' },
    'perf-case': { type: 'string' },
    'perf-dir': { type: 'string', default: 'build/bench-perf' },
  },
});
const build = resolve(values.build);
const binaries = {
  orbel: join(build, 'tests/e2e/orbel_driver'),
  floor: join(build, 'bench/bridge/orbel_bridge_floor'),
};
// A side is "orbel", "floor" or name=path of another driver build (an earlier
// version of the client, for before and after).
const sides = values.sides.split(',').map((s) => {
  const [name, path] = s.split('=');
  if (path) binaries[name] = resolve(path);
  return name;
});
for (const s of sides) if (!existsSync(binaries[s])) throw new Error(`${binaries[s]} is missing: build the linux preset first`);
const calls = { IsAppFullscreen: 'App.IsAppFullscreen()', Greet: 'App.Greet("bench")', IsWindowMinimised: 'App.IsWindowMinimised()' };
const methods = values.methods.split(',');
for (const m of methods) if (!calls[m]) throw new Error(`no call for ${m}`);
const soak = Number(values.soak);

// ---- /proc ----
const status = (pid) => readFileSync(`/proc/${pid}/status`, 'utf8');
const field = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1]);
const ticks = (pid) => {
  const t = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = t.slice(t.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]);
};
function webProcess(ui) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const t = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(t.slice(t.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === ui && readFileSync(`/proc/${d}/comm`, 'utf8').startsWith('WebKitWebProc')) return Number(d);
    } catch {
      // ended meanwhile
    }
  }
  throw new Error(`no web process under ${ui}`);
}
const memory = (pid) => ({
  rssKiB: field(status(pid), 'VmRSS'),
  pssKiB: Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]),
});

// Context switches of every thread of a process (voluntary and not): each is
// a thread that waited for, or gave way to, another.
const switches = (pid) => {
  let n = 0;
  for (const t of readdirSync(`/proc/${pid}/task`)) {
    try {
      const text = readFileSync(`/proc/${pid}/task/${t}/status`, 'utf8');
      n += field(text, 'voluntary_ctxt_switches') + field(text, 'nonvoluntary_ctxt_switches');
    } catch {
      // the thread ended meanwhile
    }
  }
  return n;
};

// Runs `js` in the page while sampling the UI process's threads every 5 ms.
async function measured(client, web, js) {
  let peak = field(status(client.pid), 'Threads');
  const timer = setInterval(() => {
    try {
      peak = Math.max(peak, field(status(client.pid), 'Threads'));
    } catch {
      // the process ended
    }
  }, 5);
  const t0 = [ticks(client.pid), ticks(web)];
  const s0 = switches(client.pid);
  try {
    const value = await client.eval(js, { timeout: 600000 });
    return {
      ...value,
      peakThreads: peak,
      cpuMs: { ui: (ticks(client.pid) - t0[0]) * 10, web: (ticks(web) - t0[1]) * 10 },
      // Threads that ended meanwhile take their counts with them: a lower bound for per-call threads.
      uiSwitches: switches(client.pid) - s0,
    };
  } finally {
    clearInterval(timer);
  }
}

const single = (call) => `
  const App = window.bridge.main.App;
  const each = [];
  let rejected = 0;
  for (let i = 0; i < 200; i++) {
    await new Promise((r) => setTimeout(r, 5));
    const t = performance.now();
    await ${call}.catch(() => rejected++);
    each.push(performance.now() - t);
  }
  const steps = each.filter((x) => x > 0);
  return { perCallMs: each.reduce((a, b) => a + b, 0) / each.length, clockStepMs: steps.length ? Math.min(...steps) : null, rejected };`;
const inRow = (call, n) => `
  const App = window.bridge.main.App;
  const t = performance.now();
  let rejected = 0;
  for (let i = 0; i < ${n}; i++) await ${call}.catch(() => rejected++);
  const ms = performance.now() - t;
  return { wallMs: ms, perCallMs: ms / ${n}, rejected };`;
const atOnce = (call, n) => `
  const App = window.bridge.main.App;
  const t = performance.now();
  const all = [];
  for (let i = 0; i < ${n}; i++) all.push(${call});
  const settled = await Promise.allSettled(all);
  const ms = performance.now() - t;
  const no = settled.filter((r) => r.status === 'rejected');
  return { wallMs: ms, perCallMs: ms / ${n}, rejected: no.length, reason: no.length ? String(no[0].reason && no[0].reason.message) : null };`;

// perf on the UI process while one case runs.
async function startPerf(pid, name) {
  mkdirSync(values['perf-dir'], { recursive: true });
  const file = join(resolve(values['perf-dir']), `${name}.data`);
  const perf = spawn('perf', ['record', '-g', '-F', '999', '-p', String(pid), '-o', file], { stdio: 'ignore' });
  await sleep(500);
  return {
    stop: () =>
      new Promise((r) => {
        perf.once('exit', r);
        perf.kill('SIGINT');
      }),
  };
}

async function suite(desk, side, round) {
  const client = await startClient(desk, { binary: binaries[side] });
  const out = { side, cases: {} };
  try {
    const web = webProcess(client.pid);
    out.threadsAtRest = field(status(client.pid), 'Threads');
    await client.eval(atOnce(calls[methods[0]], 200));
    out.memoryBefore = memory(web);
    let total = 200;
    for (const m of methods) {
      const c = calls[m];
      const cases = [
        ['1 call', single(c), 200],
        ['100 in a row', inRow(c, 100), 100],
        ['100 at once', atOnce(c, 100), 100],
        ['10000 in a row', inRow(c, 10000), 10000],
        ['10000 at once', atOnce(c, 10000), 10000],
      ];
      for (const [name, js, n] of cases) {
        const key = `${m} ${name}`;
        const perf = key === values['perf-case'] ? await startPerf(client.pid, `${side}-${round}`) : null;
        out.cases[key] = await measured(client, web, js);
        await perf?.stop();
        total += n;
      }
    }
    for (let done = 0; done < soak; done += 10000) {
      const r = await measured(client, web, atOnce(calls[methods[0]], 10000));
      out.soakPeakThreads = Math.max(out.soakPeakThreads ?? 0, r.peakThreads);
      total += 10000;
    }
    await sleep(1000);
    out.memoryAfter = memory(web);
    out.calls = total;
  } finally {
    await client.stop();
  }
  return out;
}

const rounds = Number(values.rounds);
const [first, last] = values.display.split('-').map(Number);
const desk = await startDesktop({ display: [first, last ?? first] });
const runs = [];
try {
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 ? [...sides].reverse() : sides;
    for (const side of order) {
      const r = await suite(desk, side, round);
      r.round = round;
      runs.push(r);
      process.stderr.write(
        `round ${round} ${side}: ${Object.entries(r.cases)
          .map(([k, v]) => `${k} ${(v.perCallMs * 1000).toFixed(0)}us/${v.peakThreads}t${v.rejected ? `/${v.rejected} rejected` : ''}`)
          .join(', ')}; web +${r.memoryAfter.rssKiB - r.memoryBefore.rssKiB} KiB RSS\n`,
      );
    }
  }
} finally {
  await desk.stop();
}

const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const result = { rounds, soak, cases: {}, memory: {}, clockStepMs: null };
const steps = runs.flatMap((r) => Object.values(r.cases).map((c) => c.clockStepMs)).filter((x) => x);
if (steps.length) result.clockStepMs = Math.min(...steps);
for (const key of Object.keys(runs[0].cases)) {
  const row = {};
  for (const side of sides) {
    const mine = runs.filter((r) => r.side === side).map((r) => r.cases[key]);
    row[side] = {
      perCallUs: +(median(mine.map((c) => c.perCallMs)) * 1000).toFixed(1),
      minUs: +(Math.min(...mine.map((c) => c.perCallMs)) * 1000).toFixed(1),
      peakThreads: Math.max(...mine.map((c) => c.peakThreads)),
      rejected: Math.max(...mine.map((c) => c.rejected ?? 0)),
      reason: mine.map((c) => c.reason).find(Boolean) ?? null,
      cpuMs: { ui: median(mine.map((c) => c.cpuMs.ui)), web: median(mine.map((c) => c.cpuMs.web)) },
      uiSwitches: median(mine.map((c) => c.uiSwitches)),
    };
  }
  if (row.floor)
    for (const side of sides)
      if (side !== 'floor') row[side].ratioToFloor = +(row[side].perCallUs / row.floor.perCallUs).toFixed(2);
  result.cases[key] = row;
}
for (const side of sides) {
  const mine = runs.filter((r) => r.side === side);
  result.memory[side] = {
    calls: mine[0].calls,
    webRssGrowthKiB: median(mine.map((r) => r.memoryAfter.rssKiB - r.memoryBefore.rssKiB)),
    webPssGrowthKiB: median(mine.map((r) => r.memoryAfter.pssKiB - r.memoryBefore.pssKiB)),
    webRssAfterKiB: median(mine.map((r) => r.memoryAfter.rssKiB)),
    threadsAtRest: median(mine.map((r) => r.threadsAtRest)),
    soakPeakThreads: Math.max(...mine.map((r) => r.soakPeakThreads ?? 0)),
  };
}
console.log(JSON.stringify(result, null, 2));
// The same as a table for docs/PERFORMANCE.md.
const lines = [`| Case | ${sides.map((s) => `${s}: µs per call (min)`).join(' | ')} | ${sides.filter((s) => s !== 'floor').map((s) => `${s} / floor`).join(' | ')} | ${sides.map((s) => `${s}: peak threads`).join(' | ')} |`];
lines.push(`|${'---|'.repeat(1 + sides.length * 2 + sides.filter((s) => s !== 'floor').length)}`);
for (const [key, row] of Object.entries(result.cases))
  lines.push(`| ${key} | ${sides.map((s) => `${row[s].perCallUs.toFixed(0)} (${row[s].minUs.toFixed(0)})`).join(' | ')} | ${sides
    .filter((s) => s !== 'floor')
    .map((s) => `${row[s].ratioToFloor ?? ''}`)
    .join(' | ')} | ${sides.map((s) => row[s].peakThreads).join(' | ')} |`);
lines.push('', `| Case | ${sides.map((s) => `${s}: UI CPU µs / switches per call`).join(' | ')} |`, `|---|${'---|'.repeat(sides.length)}`);
for (const [key, row] of Object.entries(result.cases))
  if (/10000/.test(key))
    lines.push(`| ${key} | ${sides.map((s) => `${Math.round((row[s].cpuMs.ui * 1000) / 10000)} / ${(row[s].uiSwitches / 10000).toFixed(1)}`).join(' | ')} |`);
lines.push('', '| Program | calls | web process RSS growth (KiB) | PSS growth (KiB) | UI threads at rest | peak threads in the soak |', '|---|---|---|---|---|---|');
for (const side of sides) {
  const m = result.memory[side];
  lines.push(`| ${side} | ${m.calls} | ${m.webRssGrowthKiB} | ${m.webPssGrowthKiB} | ${m.threadsAtRest} | ${m.soakPeakThreads || '–'} |`);
}
console.log(lines.join('\n'));
if (values.json) writeFileSync(values.json, JSON.stringify({ result, runs }, null, 2));
