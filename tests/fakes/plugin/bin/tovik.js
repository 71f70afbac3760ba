#!/usr/bin/env node
// Stand-in for the plugin program's Node form: node tovik.js --data DIR WORDS...
// It runs the shared stand-in core with the same standard streams, in the same process group,
// and ends the way the core ends (its exit code, or the signal that stopped it).
'use strict';
const { spawnSync } = require('child_process');
const path = require('path');

const core = path.join(__dirname, 'tovik-core.sh');
const args = [core, process.argv[1], ...process.argv.slice(2)];
const run = spawnSync('/bin/sh', args, { stdio: 'inherit', env: { ...process.env, TOVIK_FAKE_FORM: 'node' } });
if (run.error) {
  process.stderr.write(`stand-in core failed: ${run.error.message}\n`);
  process.exit(70);
}
if (run.signal) process.kill(process.pid, run.signal);
process.exit(run.status ?? 1);
