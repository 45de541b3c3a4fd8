// signUrl: the signed form of a URL, as `quiltmark sign` makes it and `quiltmark serve` checks.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { chmodSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { test } from 'node:test'

import { esm, quiltmark, tempDir, toolEnv, toolPath } from './helpers.mjs'

const secret = 's'.repeat(32)

function toolSign(url, ...extra) {
  const keys = join(tempDir(), 'keys')
  writeFileSync(keys, `k1:${secret}\n`)
  chmodSync(keys, 0o600)
  const r = spawnSync(toolPath, ['sign', '--signing-keys', keys, ...extra, url], { env: toolEnv })
  assert.equal(r.status, 0, r.stderr.toString())
  return r.stdout.toString().trim()
}

test('the signature is the tool’s', () => {
  for (const url of [
    '/v1/alice.svg',
    '/v1/alice%40example.com.png?size=64&padding=0.1',
    'https://icons.example.com/v1/b%C3%B6b.svg?sig=old.x&size=64',
  ]) {
    assert.equal(quiltmark.signUrl(url, 'k1', secret), toolSign(url), url)
    assert.equal(
      quiltmark.signUrl(url, 'k1', Buffer.from(secret), { expires: 2000000000 }),
      toolSign(url, '--exp', '2000000000'),
      url
    )
  }
  assert.equal(esm.signUrl, quiltmark.signUrl)
})

test('what the library refuses is an InvalidInputError; a wrong type a TypeError', () => {
  for (const [args, kind] of [
    [['/v1/a.svg', 'k', 'short'], quiltmark.InvalidInputError],
    [['/v1/a.svg', 'bad id', secret], quiltmark.InvalidInputError],
    [['/v1/a.svg#frag', 'k', secret], quiltmark.InvalidInputError],
    [['/v1/a.svg', 'k', secret, { expires: -1 }], quiltmark.InvalidInputError],
    [['/v1/a.svg', 'k', secret, { expires: 1.5 }], RangeError],
    [['/v1/a.svg', 'k', secret, { expires: NaN }], RangeError],
    [['/v1/a.svg', 'k', secret, 5], TypeError],
    [[42, 'k', secret], TypeError],
    [['/v1/a.svg', 'k', 12345], TypeError],
    [['/v1/a\ud800.svg', 'k', secret], TypeError],
  ]) {
    assert.throws(() => quiltmark.signUrl(...args), kind, JSON.stringify(args))
  }
})
