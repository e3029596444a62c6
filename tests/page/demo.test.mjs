// The demo server and its player: the answers and switches that manual and
// desktop tests rely on, and the frame protocol as the player speaks it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, request } from 'node:http';
import { createDemoServer } from '../../demo/server.mjs';
import { launchBrowser } from './lib/launcher.mjs';

let server;
let origin;
before(async () => {
  server = createDemoServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => { server.closeAllConnections(); server.close(); });

const control = (change) => fetch(`${origin}/__control`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(change) });

// One request as the page or the native probe makes it: status and CORS
// header, or "reset" when the connection is dropped.
function ask(method, path) {
  return new Promise((resolve) => {
    const req = request(`${origin}${path}`, { method, headers: { Origin: 'app://orbel' } }, (res) => {
      res.resume();
      res.on('end', () => resolve([res.statusCode, res.headers['access-control-allow-origin']]));
    });
    req.on('error', () => resolve('reset'));
    req.end();
  });
}

test('the demo server answers by route and by mode', async () => {
  const cases = [
    // mode, method, path -> answer
    ['online', 'HEAD', '/orbel?native=1', [200, '*']],
    ['online', 'GET', '/orbel?native=1', [200, '*']],
    ['online', 'OPTIONS', '/orbel?native=1', [204, '*']],
    ['online', 'GET', '/static/download/Orbel.exe', [404, '*']],
    ['502', 'HEAD', '/orbel?native=1', [502, '*']],
    ['503', 'GET', '/orbel?native=1', [503, '*']],
    ['504', 'GET', '/api/update/check', [504, '*']],
    ['offline', 'GET', '/orbel?native=1', 'reset'],
    ['offline', 'GET', '/__control', [403, undefined]], // a page's request: refused, unreadable
  ];
  for (const [mode, method, path, answer] of cases) {
    await control({ mode });
    assert.deepEqual(await ask(method, path), answer, `${mode} ${method} ${path}`);
  }
  await control({ mode: 'slow', delayMs: 300 });
  const started = Date.now();
  assert.deepEqual(await ask('HEAD', '/orbel?native=1'), [200, '*']);
  assert.ok(Date.now() - started >= 300);
  assert.equal((await control({ mode: 'sideways' })).status, 400);
  await control({ mode: 'online' });

  const check = () => fetch(`${origin}/api/update/check?platform=desktop&app=music&current_version=1.2.6`).then((r) => r.json());
  const none = await check();
  assert.deepEqual(Object.keys(none).sort(), ['app', 'download_url', 'file_name', 'file_size', 'force_update',
    'has_update', 'latest_version', 'platform', 'release_notes', 'version_code']);
  assert.equal(none.has_update, false);
  await control({ update: { has_update: true, latest_version: '9.0.0', download_url: '/static/download/Orbel.exe' } });
  assert.deepEqual([(await check()).has_update, (await check()).latest_version], [true, '9.0.0']);
  await control({ update: null });
  assert.equal((await check()).has_update, false);
});

test('the demo player speaks the frame protocol', async () => {
  const browser = await launchBrowser();
  let parent;
  try {
    // The parent lives on a server of its own on this machine, as the launcher
    // does: the engine keeps a public page from framing a local one.
    parent = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<script>window.got = []; addEventListener('message', (e) => got.push(e.data));</script>
               <iframe src="${origin}/orbel?native=1"></iframe>`);
    });
    await new Promise((resolve) => parent.listen(0, '127.0.0.1', resolve));
    const page = await browser.newPage();
    await page.goto(`http://localhost:${parent.address().port}/`);
    await page.waitForFunction(() => window.got.length === 1);
    const player = page.frames()[1];
    for (const label of ['전체 화면', '전체 화면 끝내기', '미니: 세로', '미니 모드 끝내기', '최대화 끄기', '닫기']) {
      await player.getByRole('button', { name: label, exact: true }).click();
    }
    await page.waitForFunction(() => window.got.length === 7);
    assert.deepEqual(await page.evaluate(() => window.got), [
      { type: 'ORBEL_PAGE_READY' },
      { type: 'TOGGLE_FULLSCREEN' },
      { type: 'TOGGLE_FULLSCREEN', forceExit: true },
      { type: 'ENTER_MINI_MODE', mode: 'portrait' },
      { type: 'EXIT_MINI_MODE' },
      { type: 'SET_MAXIMIZE_ENABLED', enabled: false },
      { type: 'CLOSE_APP' },
    ]);
    // The shell's own mini-mode changes switch the player's layout.
    const layoutAfter = async (message) => {
      await page.evaluate((m) => document.querySelector('iframe').contentWindow.postMessage(m, '*'), message);
      await player.waitForFunction(() => document.getElementById('shellLog').textContent !== '');
      const layout = await player.evaluate(() => document.body.className);
      await player.evaluate(() => { document.getElementById('shellLog').textContent = ''; });
      return layout;
    };
    assert.equal(await layoutAfter({ type: 'ENTER_MINI_MODE', mode: 'playlist' }), 'mini mini-playlist');
    assert.equal(await layoutAfter({ type: 'ENTER_MINI_MODE' }), 'mini mini-compact');
    assert.equal(await layoutAfter({ type: 'EXIT_MINI_MODE' }), '');
  } finally {
    await browser.close();
    parent?.close();
  }
});
