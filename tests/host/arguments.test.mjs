// Arguments read straight from the request's text answer as they always have: each line below
// is answered byte for byte as the host answered it when every request was parsed into a tree,
// except that a request refused whole repeats an id read before what could not be read, so that
// its caller is answered.
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Host } from '../lib/host.mjs'
import { argumentCases, invalidUtf8Lines } from './argument_cases.mjs'

const answers = new Map([
  [
    'two bad fields',
    '{"id":1,"error":"Invalid argument \'playlist\' for command save_playlist: invalid type: integer `2`, expected a string"}',
  ],
  ['repeated field, last one good', '{"id":2,"ok":null}'],
  [
    'repeated field, last one bad',
    '{"id":3,"error":"Invalid argument \'playlist\' for command save_playlist: invalid type: integer `5`, expected a string"}',
  ],
  ['minus zero is an integer', '{"id":4,"ok":null}'],
  [
    'fraction in an integer',
    '{"id":5,"error":"Invalid argument \'playlist\' for command save_playlist: invalid type: floating point `1.5`, expected u32"}',
  ],
  [
    'integer too large',
    '{"id":6,"error":"Invalid argument \'playlist\' for command save_playlist: invalid value: integer `4294967296`, expected u32"}',
  ],
  [
    'negative integer',
    '{"id":7,"error":"Invalid argument \'playlist\' for command save_playlist: invalid value: integer `-1`, expected u32"}',
  ],
  [
    'integer beyond 64 bits',
    '{"id":8,"error":"Invalid argument \'playlist\' for command save_playlist: invalid type: floating point `1.2345678901234568e+29`, expected u32"}',
  ],
  [
    'text for an integer',
    '{"id":9,"error":"Invalid argument \'playlist\' for command save_playlist: invalid type: string \\"1\\", expected u32"}',
  ],
  ['missing field', '{"id":10,"error":"Invalid argument \'playlist\' for command save_playlist: missing field `createdAt`"}'],
  [
    'array form',
    '{"id":11,"error":"Invalid argument \'playlist\' for command save_playlist: invalid length 6, expected struct Playlist with 9 elements"}',
  ],
  [
    'array form too long',
    '{"id":12,"error":"Invalid argument \'playlist\' for command save_playlist: invalid length 10, expected fewer elements in array"}',
  ],
  [
    'array form too short',
    '{"id":13,"error":"Invalid argument \'playlist\' for command save_playlist: invalid length 2, expected struct Playlist with 9 elements"}',
  ],
  [
    'not a record',
    '{"id":14,"error":"Invalid argument \'playlist\' for command save_playlist: invalid type: string \\"text\\", expected struct Playlist"}',
  ],
  ['escaped keys', '{"id":15,"ok":null}'],
  ['unknown keys of any shape', '{"id":16,"ok":null}'],
  ['enumeration as an object', '{"id":17,"ok":null}'],
  [
    'enumeration object not unit',
    '{"id":18,"error":"Invalid argument \'playlist\' for command save_playlist: invalid type: integer `1`, expected unit"}',
  ],
  [
    'enumeration empty object',
    '{"id":19,"error":"Invalid argument \'playlist\' for command save_playlist: invalid value: map, expected map with a single key"}',
  ],
  [
    'enumeration unknown',
    '{"id":20,"error":"Invalid argument \'playlist\' for command save_playlist: unknown variant `tape`, expected one of `vinyl`, `cd`, `controller`, `software`"}',
  ],
  ['nested deeper than the reader goes', '{"id":21,"ok":null}'],
  [
    'bad configuration',
    '{"id":22,"error":"Invalid argument \'config\' for command save_config: invalid type: integer `5`, expected string or map"}',
  ],
  [
    'bad playing update',
    '{"id":23,"error":"Invalid argument \'tracks\' for command broadcast_playing_update: invalid type: integer `5`, expected a string"}',
  ],
  [
    'bad deck candidates',
    '{"id":24,"error":"Invalid argument \'candidates\' for command broadcast_deck_candidates: invalid type: integer `1`, expected a string"}',
  ],
  [
    'bad decks',
    '{"id":25,"error":"Invalid argument \'decks\' for command broadcast_decks_config: invalid type: map, expected a sequence"}',
  ],
  [
    'autosave with a bad playlist',
    '{"id":26,"error":"Invalid argument \'playlist\' for command save_autosave: invalid length 0, expected struct Playlist with 9 elements"}',
  ],
  ['text not a text', '{"id":27,"error":"Invalid argument \'category\' for command log_info: expected a string, found a number"}'],
  ['text missing', '{"id":28,"error":"Missing argument \'category\' for command log_info"}'],
  [
    'optional text not a text',
    '{"id":29,"error":"Invalid argument \'message\' for command broadcast_save_result: expected a string or null, found an array"}',
  ],
  [
    'boolean not a boolean',
    '{"id":30,"error":"Invalid argument \'isRecording\' for command broadcast_recording_status: expected a boolean, found a string"}',
  ],
  [
    'list not a list',
    '{"id":31,"error":"Invalid argument \'paths\' for command list_recent_playlists: expected an array of strings, found a string"}',
  ],
  [
    'list of not texts',
    '{"id":32,"error":"Invalid argument \'paths\' for command list_recent_playlists: expected a string in the array, found null"}',
  ],
  ['list read', '{"id":33,"error":"Invalid argument \'paths\' for command list_recent_playlists: a path may not hold a NUL character"}'],
  ['escaped path', '{"id":34,"error":"No such file or directory"}'],
  [
    'picture data not a text',
    '{"id":35,"error":"Invalid argument \'imageData\' for command process_image: expected a string, found a number"}',
  ],
  ['picture data escaped', '{"id":36,"error":"Failed to decode base64: invalid character byte 0x20 at offset 3"}'],
  ['payload missing', '{"id":37,"error":"Missing argument \'payload\' for command broadcast_overlay_config"}'],
  ['arguments null', '{"id":38,"error":"Missing argument \'category\' for command log_info"}'],
  ['arguments a number', '{"id":39,"error":"Missing argument \'category\' for command log_info"}'],
  ['arguments a list', '{"id":40,"error":"Missing argument \'category\' for command log_info"}'],
  ['no arguments', '{"id":41,"ok":false}'],
  ['repeated arguments', '{"id":42,"ok":[]}'],
  ['repeated argument', '{"id":43,"ok":[]}'],
  ['repeated command', '{"id":44,"ok":false}'],
  ['escaped command', '{"id":45,"ok":false}'],
  ['unknown command', '{"id":46,"error":"Command no_such not found"}'],
  ['fraction id', '{"id":1.0,"ok":false}'],
  ['exponent id', '{"id":100.0,"ok":false}'],
  ['minus zero id', '{"id":0,"ok":false}'],
  ['huge id', '{"id":1.2345678901234568e+29,"ok":false}'],
  ['text id', '{"id":"a/bé","ok":false}'],
  ['object id', '{"id":{"a":[true],"b":1},"ok":false}'],
  ['repeated id', '{"id":2,"ok":false}'],
  ['no id', '{"id":null,"ok":false}'],
  ['no command', '{"id":47,"error":"invalid request: no cmd"}'],
  ['command not a text', '{"id":48,"error":"invalid request: no cmd"}'],
  ['not an object', '{"id":null,"error":"invalid request: no cmd"}'],
  [
    'syntax',
    '{"id":49,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 31: syntax error while parsing object key - unexpected \'}\'; expected string literal"}',
  ],
  [
    'trailing characters',
    '{"id":50,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 32: syntax error while parsing value - invalid literal; last read: \'\\"has_autosave\\"} x\'; expected end of input"}',
  ],
  ['byte order mark', '{"id":51,"ok":false}'],
  ['carriage return', '{"id":52,"ok":false}'],
  [
    'number beyond doubles in an unused argument',
    '{"id":53,"error":"invalid request: [json.exception.out_of_range.406] number overflow parsing \'1e400\'"}',
  ],
  [
    'half a surrogate pair in an unused argument',
    '{"id":54,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 50: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: \'\\"\\\\ud800\\"\'"}',
  ],
  [
    'half a surrogate pair in a key',
    '{"id":55,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 45: syntax error while parsing object key - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: \'\\"\\\\udc00\'; expected string literal"}',
  ],
  [
    'bad escape',
    '{"id":56,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 45: syntax error while parsing value - invalid string: forbidden character after backslash; last read: \'\\"\\\\q\'"}',
  ],
  [
    'control character',
    '{"id":57,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 45: syntax error while parsing value - invalid string: control character U+0009 (HT) must be escaped to \\\\u0009 or \\\\t; last read: \'\\"a<U+0009>\'"}',
  ],
  ['nesting at the limit', '{"id":58,"ok":false}'],
  ['nesting beyond the limit', '{"id":59,"error":"invalid request: nested deeper than 512 levels"}'],
  [
    'invalid UTF-8 in an unused argument',
    '{"id":60,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 44: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: \'\\"�\'"}',
  ],
  [
    'overlong form in a path',
    '{"id":61,"error":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 48: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: \'\\"�\'"}',
  ],
])

describe('arguments read from the request text', () => {
  let host
  let dir
  before(() => {
    host = new Host()
    dir = mkdtempSync(path.join(tmpdir(), 'tarvelo-args-'))
  })
  after(async () => {
    assert.equal((await host.close()).code, 0)
    rmSync(dir, { recursive: true, force: true })
  })

  test('every answer and refusal is worded as before', async () => {
    const cases = [...argumentCases(dir), ...invalidUtf8Lines]
    assert.equal(cases.length, answers.size)
    for (const [name, line] of cases) assert.equal(await host.sendLine(line), answers.get(name), name)
  })
})
