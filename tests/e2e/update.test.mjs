// The whole self-update of the real Linux client under Xvfb: the installed
// build (the project's version) finds the next build on the demo server,
// shows the download's progress, verifies the file, exits 0 a second later;
// the replacement script swaps the file and starts the new build, which asks
// the server with its own version. And a swap that cannot happen (the
// installation's directory read-only) keeps the old file and logs the fatal
// line. The pair of builds comes from scripts/update-demo.sh (the
// e2e_update_demo_build test), which trusts only a demo CA.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, startClient, screenshot, sleep, waitFor } from './lib/desktop.mjs';
import { startDemoServer } from '../../demo/harness.mjs';

const demoDir = process.env.ORBEL_UPDATE_DEMO;
const artifacts = join(process.env.ORBEL_ARTIFACTS || 'artifacts', 'update');
// The installed client's name: the script stops every process of that name,
// so it is one that no other process on this machine carries.
const INSTALLED_NAME = 'orbel-e2e-upd';

let desk;
let builds;
before(async () => {
  mkdirSync(artifacts, { recursive: true });
  const [current, next, version] = readFileSync(join(demoDir, 'builds'), 'utf8').trim().split('\n');
  builds = { current, next, version };
  desk = await startDesktop({ display: [40, 49] });
});
after(async () => desk && (await desk.stop()));

function lines(file) {
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

// Processes whose executable is `file`: the build the script started.
function processesOf(file) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === file) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

// The share of the update box's progress fill on the screen, in pixels.
function fillPixels(file) {
  const out = execFileSync('convert', [file, '-fuzz', '6%', '-fill', 'black', '+opaque', '#1da0df',
    '-fill', 'white', '-opaque', '#1da0df', '-format', '%[fx:round(mean*w*h)]', 'info:']);
  return Number(String(out).trim());
}

function install(root) {
  const dir = join(root, 'install');
  const temp = join(root, 'temp');
  mkdirSync(dir);
  mkdirSync(temp);
  const exe = join(dir, INSTALLED_NAME);
  copyFileSync(builds.current, exe);
  return { dir, temp, exe };
}

test('the installed client downloads, verifies and hands over to the next build, which starts and asks with its version', async () => {
  const root = mkdtempSync(join(tmpdir(), 'orbel-update-e2e-'));
  const inst = install(root);
  const size = readFileSync(builds.next).length;
  // Paced so that the download lasts about ten seconds and its progress is
  // seen (the first paint of a software-rendered page can take seconds here).
  const demo = await startDemoServer({ offer: { file: builds.next, version: builds.version, rate: Math.ceil(size / 10) } });
  let started = [];
  try {
    const c = await startClient(desk, { binary: inst.exe, driver: false, env: { TMPDIR: inst.temp } });
    // The progress bar grows while the file comes in.
    const fills = [];
    await waitFor('the download to start', async () => (await demo.state()).downloads.length > 0, { timeout: 30000 });
    for (let i = 0; i < 60 && !(await demo.state()).downloads[0].endedAt; i++) {
      const shot = join(artifacts, `progress-${i}.png`);
      await screenshot(desk, shot);
      fills.push(fillPixels(shot));
      await sleep(200);
    }
    console.log(`# progress fill in pixels while downloading: ${fills.join(' ')}`);
    assert.ok(fills.length >= 2 && Math.max(...fills) - fills[0] > 300, `the progress bar grew: ${fills}`);

    const { code } = await c.exit;
    const exitedAt = Date.now();
    const download = (await demo.state()).downloads[0];
    assert.equal(download.complete, true);
    assert.equal(code, 0, `exit code; stderr:\n${c.stderr().slice(-2000)}`);
    console.log(`# download end to exit: ${exitedAt - download.endedAt} ms`);
    assert.ok(exitedAt - download.endedAt >= 1000, 'the client waits a second before it ends');

    // The script swaps the file and starts the new build, which asks with its version.
    await waitFor('the new build to ask for updates', async () => (await demo.state()).checks.includes(builds.version),
      { timeout: 45000, interval: 200 });
    started = processesOf(inst.exe);
    await sleep(1500);
    await screenshot(desk, join(artifacts, 'after-update.png'));
    assert.deepEqual((await demo.state()).checks.slice(0, 1), ['1.2.6']);
    assert.ok(readFileSync(inst.exe).equals(readFileSync(builds.next)), 'the installed file is the next build');

    await waitFor('the script to finish', () => lines(join(inst.temp, 'orbel_update.log')).includes('=== 업데이트 프로세스 종료 ==='),
      { timeout: 20000, interval: 200 });
    for (const log of [join(inst.temp, 'orbel_update.log'), join(inst.dir, 'orbel_update.log')]) {
      const text = lines(log);
      for (const expected of ['=== Orbel 자동 업데이트 시작 ===', `ProcName: ${INSTALLED_NAME}, Src: ${inst.temp}/Orbel_update_`,
        `메인 프로세스 PID ${c.pid} 종료 감지됨 (시도 `, `기존 파일 백업 리네임 성공: ${inst.exe}.old`,
        `새 버전 파일 배치 성공: ${inst.exe}`, '새 버전 실행 명령 전달', `새 버전 프로세스 시작 완료: ${inst.exe}`,
        '=== 업데이트 프로세스 종료 ===']) {
        assert.ok(text.includes(expected), `${log} lacks "${expected}":\n${text}`);
      }
    }
    // Only the script and the logs stay behind.
    assert.deepEqual(readdirSync(inst.temp).sort(), ['orbel_update.log', 'orbel_update.sh']);
    assert.deepEqual(readdirSync(inst.dir).sort(), [INSTALLED_NAME, 'orbel_update.log']);
  } finally {
    for (const pid of [...started, ...processesOf(inst.exe)]) {
      try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
    }
    await sleep(500);
    await demo.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a swap into a read-only directory keeps the old build and logs the fatal line', async () => {
  const root = mkdtempSync(join(tmpdir(), 'orbel-update-e2e-ro-'));
  const inst = install(root);
  const demo = await startDemoServer({ offer: { file: builds.next, version: builds.version } });
  try {
    // The client runs in a mount namespace of its own in which the
    // installation's directory is read-only (as root, permissions alone would
    // not stop the script); the script it starts inherits it.
    const wrapper = join(root, 'start-read-only.sh');
    execFileSync('sh', ['-c', `printf '%s\\n' '#!/bin/sh' 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" "$1" && exec "$2"' > "${wrapper}"; chmod 755 "${wrapper}"`]);
    const c = await startClient(desk, {
      binary: 'unshare', args: ['-m', '--propagation', 'private', wrapper, inst.dir, inst.exe], driver: false,
      env: { TMPDIR: inst.temp },
    });
    const { code } = await c.exit;
    assert.equal(code, 0, c.stderr().slice(-2000));
    const log = join(inst.temp, 'orbel_update.log');
    await waitFor('the script to give up', () => lines(log).includes('=== 업데이트 프로세스 종료 ==='),
      { timeout: 60000, interval: 500 });
    const text = lines(log);
    assert.ok(text.includes('1차 리네임 교체 예외: '), text);
    assert.ok(text.includes('표준 파일 복사 실패 (시도 30): '), text);
    assert.ok(text.includes('치명적 오류: 최대 재시도 후에도 파일 교체 실패'), text);
    assert.ok(!text.includes('새 버전 실행 명령 전달'), text);
    assert.ok(readFileSync(inst.exe).equals(readFileSync(builds.current)), 'the old build is in place');
    assert.ok(!existsSync(join(inst.dir, 'orbel_update.log')), 'the read-only directory got no log');
    assert.deepEqual((await demo.state()).checks, ['1.2.6'], 'nothing was started');
    // The downloaded file stays in the temporary directory after a failed swap.
    assert.ok(readdirSync(inst.temp).some((n) => n.startsWith('Orbel_update_')));
  } finally {
    await demo.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
