// The window stays ours: navigation, new-window and download policy, and the
// bridge's origin rules, on the real client with the driver page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { chmodSync, mkdirSync, readdirSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop, startClient, sleep, waitFor } from './lib/desktop.mjs';

const client = process.env.ORBEL_DRIVER_CLIENT;
const App = 'window.bridge.main.App';
let desk;

before(async () => {
  desk = await startDesktop({ display: [170, 179] });
});
after(async () => desk && (await desk.stop()));

// Every file under `dir`, recursively (the engine saves downloads under the home folder).
function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.path ?? e.parentPath ?? dir, e.name));
}

// A page server of the test's own on a port of 127.0.0.1.
async function pageServer(port, pages) {
  const server = http.createServer((req, res) => {
    const body = pages[new URL(req.url, 'http://x').pathname];
    res.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8', 'Access-Control-Allow-Origin': '*' });
    res.end(body || 'not found');
  });
  await new Promise((resolve, reject) => server.once('error', reject).listen(port, '127.0.0.1', resolve));
  return { close: () => new Promise((r) => (server.closeAllConnections(), server.close(r))) };
}

// A frame of the given page, filling the top-left 400x300 of the window, so a click lands in it.
// With `wait`, the script waits for the frame's load (a refused load may never report one).
const addFrame = (src, wait = true) => `
  const f = document.createElement('iframe');
  f.src = ${JSON.stringify(src)};
  f.style = 'position:fixed;left:0;top:0;width:400px;height:300px;border:0;z-index:9';
  const loaded = new Promise((r) => f.addEventListener('load', r, { once: true }));
  document.body.appendChild(f);
  ${wait ? 'await loaded;' : ''}`;

const reportScript = (where) => `<script>
  const report = (r) => fetch('http://127.0.0.1:47811/report', { method: 'POST', body: JSON.stringify({ where: '${where}', ...r }) });
</script>`;
const bigLink = (href, target) =>
  `<a id="go" href="${href}" target="${target}" style="display:block;width:400px;height:300px;font-size:40px">go</a>`;

test('a frame cannot take the window elsewhere: scripted top.location, a target=_top link, a foreign top document', async () => {
  const pages = {
    '/script-top.html': `${reportScript('script-top')}<script>
      try { top.location = 'http://127.0.0.2:47811/landed.html'; report({ threw: false }); } catch (e) { report({ threw: e.name }); }
    </script>`,
    '/link-top.html': bigLink('http://127.0.0.2:47811/landed.html', '_top'),
    '/landed.html': `${reportScript('landed')}<script>report({ bridge: typeof window.bridge });</script>`,
  };
  const c = await startClient(desk, { binary: client, driverOptions: { pages } });
  try {
    const pageId = c.server.hello.page;
    // Without a gesture the engine stops it; with one our policy does.
    await c.eval(addFrame(`${c.server.foreignOrigin}/script-top.html`));
    await waitFor('the frame ran', () => c.server.reports.find((r) => r.where === 'script-top'));
    await c.eval(`document.querySelector('iframe').remove(); ${addFrame(`${c.server.foreignOrigin}/link-top.html`)}`);
    await desk.x('xdotool', ['mousemove', '--window', c.windowId, '100', '100', 'click', '1']);
    await waitFor('the refusal', () => /refused a top-level navigation to 'http:\/\/127\.0\.0\.2:47811\/landed\.html'/.test(c.stderr()));
    await sleep(500);
    assert.equal(c.server.reports.find((r) => r.where === 'landed'), undefined, 'a foreign document became the top level');
    // The same page, still with its bridge.
    assert.equal(await c.eval(`return await ${App}.Greet('ours');`), "Hello ours, It's show time!");
    assert.equal(c.server.hello.page, pageId);
  } finally {
    await c.stop();
  }
});

test('the bridge reaches an allowed origin port and all, never another port of the same host', async () => {
  // 127.0.0.1:5002 is an allowed origin; 5003 is the same host on another port.
  const player = `${reportScript('5002')}<script>
    (async () => {
      const r = { bridge: typeof window.bridge, origin: location.origin };
      try { r.greet = await window.bridge.main.App.Greet('player'); } catch (e) { r.greet = String(e); }
      report(r);
      // The native side answers only documents of allowed origins: a step
      // to another port is refused and this document stays.
      setTimeout(() => { location.href = 'http://127.0.0.1:5003/other.html'; }, 100);
      setTimeout(async () => report({ still: location.origin, greet: await window.bridge.main.App.Greet('again') }), 1500);
    })();
  </script>`;
  const other = `${reportScript('5003')}<script>report({ bridge: typeof window.bridge });</script>`;
  const allowed = await pageServer(5002, { '/player.html': player });
  const otherPort = await pageServer(5003, { '/other.html': other });
  const c = await startClient(desk, { binary: client });
  try {
    await c.eval(`setTimeout(() => { location.href = 'http://127.0.0.1:5002/player.html'; }, 10);`).catch(() => {});
    const first = await waitFor('the allowed page', () => c.server.reports.find((r) => r.where === '5002' && r.bridge));
    assert.deepEqual(first, { ...first, bridge: 'object', origin: 'http://127.0.0.1:5002', greet: "Hello player, It's show time!" });
    const later = await waitFor('the allowed page again', () => c.server.reports.find((r) => r.where === '5002' && r.still));
    assert.deepEqual(later, { ...later, still: 'http://127.0.0.1:5002', greet: "Hello again, It's show time!" });
    assert.equal(c.server.reports.find((r) => r.where === '5003'), undefined, 'the other port became the top level');
    assert.match(c.stderr(), /refused a top-level navigation to 'http:\/\/127\.0\.0\.1:5003\/other\.html'/);
  } finally {
    await c.stop();
    await allowed.close();
    await otherPort.close();
  }
});

test('a foreign frame that starts a navigation of the top to our own origin still cannot call', async () => {
  const pages = {
    '/to-own.html': `${reportScript('to-own')}${bigLink('app://orbel/index.html', '_top')}<script>
      // Messages while the top-level navigation to our own origin is under way.
      document.getElementById('go').addEventListener('click', () => {
        const h = window.webkit.messageHandlers.orbel;
        for (let i = 0; i < 200; i++) {
          h.postMessage(JSON.stringify({ token: 'guess', id: i, method: 'CloseApp', args: [] }));
          h.postMessage('{"token":"' + '0'.repeat(64) + '","command":"close"}');
        }
        report({ posted: true });
      });
    </script>`,
  };
  const c = await startClient(desk, { binary: client, driverOptions: { pages } });
  try {
    await c.eval(addFrame(`${c.server.foreignOrigin}/to-own.html`));
    await desk.x('xdotool', ['mousemove', '--window', c.windowId, '100', '100', 'click', '1']);
    await waitFor('the frame posted', () => c.server.reports.find((r) => r.where === 'to-own' && r.posted));
    await sleep(1500);
    assert.equal(c.exited, false, 'a foreign frame closed the client');
    // 400 dropped messages, a handful of log lines.
    const drops = c.stderr().split('\n').filter((l) => l.includes('dropped a bridge message'));
    assert.ok(drops.length >= 1 && drops.length <= 10, `${drops.length} drop lines`);
  } finally {
    await c.stop();
  }
});

test('downloads by the engine are refused and nothing is written', async () => {
  const pages = {
    '/attachment.bin': { body: 'orbel-attachment-payload', headers: { 'Content-Type': 'text/plain', 'Content-Disposition': 'attachment; filename="orbel-attachment.txt"' } },
    '/octets.bin': { body: 'orbel-octets-payload', headers: { 'Content-Type': 'application/x-orbel-unknown' } },
    '/download-link.html': `<a id="go" href="/octets.bin?link" download="orbel-link.bin" style="display:block;width:400px;height:300px">x</a>`,
  };
  const c = await startClient(desk, { binary: client, driverOptions: { pages } });
  try {
    await c.eval(addFrame(`${c.server.origin}/attachment.bin`, false));
    await waitFor('the attachment served', () => c.server.state.served.includes('/attachment.bin'));
    await c.eval(`document.querySelector('iframe').remove(); ${addFrame(`${c.server.foreignOrigin}/octets.bin`, false)}`);
    await waitFor('the unknown type served', () => c.server.state.served.includes('/octets.bin'));
    await sleep(300);
    await c.eval(`document.querySelector('iframe').remove(); ${addFrame(`${c.server.origin}/download-link.html`)}`);
    await desk.x('xdotool', ['mousemove', '--window', c.windowId, '100', '100', 'click', '1']);
    await waitFor('three refusals', () => (c.stderr().match(/refused a download of/g) || []).length >= 3, { timeout: 5000 });
    await sleep(500);
    const written = filesUnder(desk.home).filter((f) => /orbel-attachment|octets|orbel-link|Downloads/i.test(f));
    assert.deepEqual(written, []);
    assert.equal(await c.eval(`return await ${App}.Greet('ok');`), "Hello ok, It's show time!");
  } finally {
    await c.stop();
  }
});

test('a new-window link opens in the browser only after a click and only for web addresses', async () => {
  // A stand-in for the desktop's browser opener, first on the PATH.
  const bin = join(desk.home, 'bin');
  mkdirSync(bin, { recursive: true });
  const opened = join(desk.home, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const pages = {
    '/blank.html': bigLink('https://example.com/help?x=1', '_blank'),
    '/file.html': bigLink('file:///etc/passwd', '_blank'),
  };
  const c = await startClient(desk, { binary: client, driverOptions: { pages }, env: { PATH: `${bin}:${process.env.PATH}` } });
  const click = () => desk.x('xdotool', ['mousemove', '--window', c.windowId, '100', '100', 'click', '1']);
  try {
    // A script's own window.open (no gesture): nothing opens.
    await c.eval(`window.open('https://example.com/popup', '_blank');`);
    // A click on a link that is not a web address: nothing opens (the engine
    // itself may stop a web page's link to a file before the policy sees it).
    await c.eval(addFrame(`${c.server.foreignOrigin}/file.html`));
    await click();
    await sleep(1000);
    assert.equal(existsSync(opened), false);
    // A click on a web link: the browser gets exactly that address.
    await c.eval(`document.querySelector('iframe').remove(); ${addFrame(`${c.server.foreignOrigin}/blank.html`)}`);
    await click();
    await waitFor('the browser opened', () => existsSync(opened) && readFileSync(opened, 'utf8').trim());
    await sleep(300);
    assert.equal(readFileSync(opened, 'utf8'), 'https://example.com/help?x=1\n');
    assert.equal(await c.eval(`return location.origin;`), 'app://orbel');
  } finally {
    await c.stop();
  }
});
