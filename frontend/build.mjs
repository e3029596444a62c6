// Builds the launcher page: inlines the style sheet, the script modules and the
// logo of frontend/src into one self-contained index.html, and bakes in the
// endpoint table from the generated build configuration.
//
//   node frontend/build.mjs --config <build_config.json> --out <dist/index.html>
//
// The modules share one page-wide scope in the built page (one classic script at
// the end of the body), so they are joined in dependency order with their
// import lines and export keywords removed. Only our own modules' plain forms
// are understood: `import { a, b } from './x.js';` and `export <declaration>`.

import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const SOURCE_DIR = join(dirname(fileURLToPath(import.meta.url)), 'src');

function fail(message) {
  console.error(`page build: ${message}`);
  process.exit(1);
}

function readConfig(path) {
  let config;
  try {
    config = JSON.parse(readFileSync(path, 'utf8'));
  } catch (err) {
    fail(`cannot read the build configuration ${path}: ${err.message}`);
  }
  const { primaryServerOrigin, endpoints } = config;
  if (typeof primaryServerOrigin !== 'string' || !/^https?:\/\/[^/?#]+$/.test(primaryServerOrigin)) {
    fail(`primaryServerOrigin is not an origin: ${JSON.stringify(primaryServerOrigin)}`);
  }
  const valid = Array.isArray(endpoints) && endpoints.length === 3 &&
    endpoints.every((e) => e && typeof e.name === 'string' && e.name && typeof e.url === 'string' && URL.canParse(e.url));
  if (!valid) fail('endpoints must be three entries with a name and an absolute url');
  if (!endpoints[0].url.startsWith(`${primaryServerOrigin}/`)) fail('the first endpoint must be on the primary server');
  return { primaryServerOrigin, endpoints: endpoints.map(({ name, url }) => ({ name, url })) };
}

// A value written into the inline script: JSON, with "<" escaped so that no
// text can end the script element.
function scriptLiteral(value) {
  return JSON.stringify(value).replace(/</g, '\\u003c');
}

const IMPORT = /^import\s*\{[^}]*\}\s*from\s*'([^']+)';[ \t]*\n?/gm;

function bundleModules(entry) {
  const ordered = [];
  const state = new Map();
  const visit = (path, chain) => {
    if (state.get(path) === 'done') return;
    if (state.get(path) === 'visiting') fail(`import cycle: ${[...chain, path].map((p) => relative(SOURCE_DIR, p)).join(' -> ')}`);
    state.set(path, 'visiting');
    const source = readFileSync(path, 'utf8');
    for (const [, specifier] of source.matchAll(IMPORT)) visit(resolve(dirname(path), specifier), [...chain, path]);
    state.set(path, 'done');
    ordered.push({ path, source });
  };
  visit(entry, []);

  return ordered.map(({ path, source }) => {
    const name = relative(SOURCE_DIR, path);
    const body = source.replace(IMPORT, '').replace(/^export (?=(const|let|function|async function|class) )/gm, '');
    if (/^\s*(import|export)\b/m.test(body)) fail(`${name}: only "import { ... } from '...'" and "export <declaration>" are supported`);
    return `// ${name}\n${body.trim()}\n`;
  }).join('\n');
}

function build(configPath, outPath) {
  const config = readConfig(configPath);
  let html = readFileSync(join(SOURCE_DIR, 'index.html'), 'utf8');
  const css = readFileSync(join(SOURCE_DIR, 'style.css'), 'utf8');
  const logo = readFileSync(join(SOURCE_DIR, 'assets/logo.svg'));

  let script = bundleModules(join(SOURCE_DIR, 'js/main.js'));
  const placeholders = {
    __ORBEL_PRIMARY_SERVER_ORIGIN__: scriptLiteral(config.primaryServerOrigin),
    __ORBEL_ENDPOINTS__: scriptLiteral(config.endpoints),
  };
  for (const [placeholder, value] of Object.entries(placeholders)) {
    if (!script.includes(placeholder)) fail(`${placeholder} is not used by the page script`);
    script = script.replaceAll(placeholder, value);
  }
  if (/<\/script/i.test(script) || /<\/style/i.test(css)) fail('an inline part would end its own element');

  const replace = (pattern, replacement, what) => {
    if (!pattern.test(html)) fail(`index.html has no ${what}`);
    html = html.replace(pattern, () => replacement);
  };
  replace(/<link rel="stylesheet" href="style\.css">/, `<style>\n${css.trim()}\n</style>`, 'style sheet link');
  replace(/<script type="module" src="js\/main\.js"><\/script>/, `<script>\n'use strict';\n${script}</script>`, 'module script');
  replace(/src="assets\/logo\.svg"/, `src="data:image/svg+xml;base64,${logo.toString('base64')}"`, 'logo image');

  mkdirSync(dirname(outPath), { recursive: true });
  writeFileSync(outPath, html);
  console.log(`page build: ${relative(process.cwd(), outPath) || outPath} (${Buffer.byteLength(html)} bytes)`);
}

const { values } = parseArgs({ options: { config: { type: 'string' }, out: { type: 'string' } } });
if (!values.config || !values.out) fail('usage: node frontend/build.mjs --config <build_config.json> --out <index.html>');
build(resolve(values.config), resolve(values.out));
