// One end-to-end pass per command family through the headless host: the same dispatch, argument
// binding and commands that the program's window uses.
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import WebSocket from 'ws'
import { Host } from '../lib/host.mjs'
import { tinyPng } from '../lib/pictures.mjs'

const playlist = (name = 'Friday set') => ({
  id: 'p-1',
  name,
  createdAt: '2026-03-01T20:00:00.000Z',
  updatedAt: '2026-03-01T21:00:00.000Z',
  tracks: [
    {
      id: 't-1',
      title: 'Intro',
      artist: 'Someone',
      deckId: 'deck-1',
      order: 1,
      isPlaying: false,
      playHistory: [{ startedAt: '2026-03-01T20:01:00.000Z', endedAt: '2026-03-01T20:05:00.000Z' }],
    },
  ],
})

describe('commands through the headless host', () => {
  let host
  before(() => {
    host = new Host()
  })
  after(async () => {
    assert.equal((await host.close()).code, 0)
  })

  test('status and broadcasts reach an overlay client', async () => {
    await host.waitForEvent('ws:server-status')
    const status = await host.call('get_ws_status')
    assert.equal(status.raw, `{"id":${status.id},"ok":{"ready":true,"port":${status.ok.port},"connected_clients":0}}`)

    const client = new WebSocket(`ws://127.0.0.1:${status.ok.port}`)
    const received = []
    const arrived = (n) =>
      new Promise((resolve) => {
        const check = () => (received.length >= n ? resolve() : setTimeout(check, 10))
        check()
      })
    client.on('message', (data) => received.push(data.toString()))
    await new Promise((resolve, reject) => {
      client.on('open', resolve)
      client.on('error', reject)
    })
    await host.waitForEvent('ws:client-connected', (p) => p.client_count === 1)

    await host.ok('broadcast_overlay_config', { payload: { b: 1, a: [true, null] } })
    await host.ok('broadcast_playing_update', { tracks: [{ id: 't', title: 'T', artist: 'A', deckName: 'D', image: null }] })
    await host.ok('broadcast_recording_status', { isRecording: true })
    await host.ok('broadcast_save_result', { success: false })
    await host.ok('broadcast_decks_config', { decks: [{ id: 'deck-1', name: 'Vinyl 1', type: 'vinyl' }] })
    await host.ok('broadcast_deck_candidates', { candidates: { deckId: 'deck-1', lastPlayed: null } })
    await Promise.race([arrived(6), new Promise((_, reject) => setTimeout(() => reject(new Error(`got ${received}`)), 5000))])
    assert.deepEqual(received, [
      '{"type":"CONFIG_UPDATE","payload":{"a":[true,null],"b":1}}',
      '{"type":"PLAYING_UPDATE","payload":{"tracks":[{"id":"t","title":"T","artist":"A","deckName":"D"}]}}',
      '{"type":"RECORDING_STATUS","payload":{"is_recording":true}}',
      '{"type":"SAVE_RESULT","payload":{"success":false,"message":null}}',
      '{"type":"DECKS_CONFIG","payload":{"decks":[{"id":"deck-1","name":"Vinyl 1","type":"vinyl"}]}}',
      '{"type":"DECK_CANDIDATES","payload":{"deckId":"deck-1"}}',
    ])

    // A remote command from the client reaches the front-end as an event.
    client.send('{"type":"TOGGLE_DECK","payload":{"deck_id":"deck-2"}}')
    assert.deepEqual((await host.waitForEvent('ws:toggle-deck')).payload, { deck_id: 'deck-2' })

    // Rejected broadcasts send nothing.
    for (const [cmd, args] of [
      ['broadcast_overlay_config', {}],
      ['broadcast_playing_update', { tracks: [{ id: 't' }] }],
      ['broadcast_decks_config', { decks: [{ id: 'd', name: 'n', type: 'turntable' }] }],
      ['broadcast_recording_status', { isRecording: 'yes' }],
    ])
      assert.ok('error' in (await host.call(cmd, args)), cmd)

    client.close()
    await host.waitForEvent('ws:client-disconnected', (p) => p.client_count === 0)
    assert.equal(received.length, 6)
  })

  test('configuration: defaults, save and load', async () => {
    const config = await host.ok('load_config')
    assert.equal(config.language, 'fr')
    assert.ok(!existsSync(path.join(host.folders.dataDir, 'config.json')))
    config.language = 'ja'
    config.websocketPort = 9877
    assert.equal(await host.ok('save_config', { config }), null)
    const text = readFileSync(path.join(host.folders.dataDir, 'config.json'), 'utf8')
    assert.ok(text.startsWith('{\n  "language": "ja",'), text.slice(0, 40))
    assert.ok(!text.endsWith('\n'))
    assert.deepEqual(await host.ok('load_config'), config)
    assert.match((await host.call('save_config', { config: { language: 'xx' } })).error, /config/)
  })

  test('playlists: save, load, recent list and validation', async () => {
    const file = path.join(host.folders.root, 'sets', 'friday.json')
    mkdirSync(path.dirname(file), { recursive: true })
    assert.equal(await host.ok('save_playlist', { playlist: playlist(), path: file }), null)
    const loaded = await host.call('load_playlist', { path: file })
    assert.equal(loaded.raw, `{"id":${loaded.id},"ok":${JSON.stringify(playlist())}}`)

    const broken = path.join(host.folders.root, 'sets', 'broken.json')
    writeFileSync(broken, '{"id": 1}')
    assert.deepEqual(await host.ok('list_recent_playlists', { paths: [broken, file, '/no/such/file'] }), [[file, 'Friday set']])

    const missing = await host.call('save_playlist', { playlist: { id: 'x' }, path: file })
    assert.match(missing.error, /missing field `name`/)
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), playlist())

    // Text the reader refuses fails the call; findings cover only what it lets through.
    assert.equal(
      (await host.call('validate_playlist_json', { json: '{"id": ' })).error,
      'Invalid JSON format: EOF while parsing a value at line 1 column 7',
    )
    const duplicate = playlist()
    duplicate.tracks.push({ ...duplicate.tracks[0] })
    const validation = await host.ok('validate_playlist_json', { json: JSON.stringify(duplicate) })
    assert.equal(validation.isValid, false)
    assert.ok(
      validation.errors.some((e) => e.errorType === 'invalidValue'),
      JSON.stringify(validation),
    )
    const checked = await host.ok('load_playlist_validated', { path: file })
    assert.deepEqual(checked.playlist, playlist())
    assert.equal(checked.validation.isValid, true)
    assert.match((await host.call('load_playlist_validated', { path: '/no/such/file' })).error, /^Cannot read file: /)
  })

  test('autosave: save, has, load, delete', async () => {
    assert.equal(await host.ok('has_autosave'), false)
    assert.equal(await host.ok('load_autosave'), null)
    assert.equal(await host.ok('save_autosave', { playlist: playlist('one') }), null)
    assert.equal(await host.ok('save_autosave', { playlist: playlist('two'), originalPath: '/sets/two.json' }), null)
    assert.equal(await host.ok('has_autosave'), true)
    const saved = await host.ok('load_autosave')
    assert.equal(saved.playlist.name, 'two')
    assert.equal(saved.originalPath, '/sets/two.json')
    assert.match(saved.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/)
    assert.equal(await host.ok('delete_autosave'), null)
    assert.equal(await host.ok('has_autosave'), false)
  })

  test('fonts: import, list, read, delete', async () => {
    const source = path.join(host.folders.root, 'My_Display-font.ttf')
    writeFileSync(source, Buffer.from([0, 1, 0, 0, 0, 4, 0x80, 0]))
    assert.deepEqual(await host.ok('import_font', { sourcePath: source }), { name: 'My Display Font', filename: 'My_Display-font.ttf' })
    assert.deepEqual(await host.ok('list_fonts'), [{ name: 'My Display Font', filename: 'My_Display-font.ttf' }])
    assert.equal(await host.ok('get_fonts_path'), path.join(host.folders.dataDir, 'fonts'))
    assert.equal(await host.ok('get_font_base64', { filename: 'My_Display-font.ttf' }), 'data:font/ttf;base64,AAEAAAAEgAA=')
    assert.ok('error' in (await host.call('delete_font', { filename: '../config.json' })))
    assert.equal(await host.ok('delete_font', { filename: 'My_Display-font.ttf' }), null)
    assert.deepEqual(await host.ok('list_fonts'), [])
  })

  test('pictures: a PNG becomes a small JPEG data URL', async () => {
    const dataUrl = 'data:image/png;base64,' + tinyPng().toString('base64')
    const jpeg = await host.ok('process_image', { imageData: dataUrl })
    assert.match(jpeg, /^data:image\/jpeg;base64,/)
    const bytes = Buffer.from(jpeg.slice(jpeg.indexOf(',') + 1), 'base64')
    assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff])
    assert.ok('error' in (await host.call('process_image', { imageData: 'data:image/png;base64,!!!' })))
  })
})
