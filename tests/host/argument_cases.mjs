// Request lines whose arguments are refused, read by other rules than a plain reading would
// use, or written in unusual but valid ways, with the answer line the host gives each, byte for
// byte. `dir` is a folder the host may write in; answers never name it.
const track = (fields = {}) => ({
  id: 't-1',
  title: 'Intro',
  artist: 'Someone',
  deckId: 'deck-1',
  order: 1,
  isPlaying: false,
  playHistory: [],
  ...fields,
})
const playlist = (fields = {}) => ({
  id: 'p-1',
  name: 'Set',
  createdAt: '2026-03-01T20:00:00.000Z',
  updatedAt: '2026-03-01T21:00:00.000Z',
  tracks: [track()],
  ...fields,
})
const j = JSON.stringify
const save = (id, playlistText, dir) =>
  `{"id":${id},"cmd":"save_playlist","args":{"playlist":${playlistText},"path":${j(`${dir}/saved.json`)}}}`

export function argumentCases(dir) {
  return [
    // Records: the first refusal in the order a tree holds its keys, repeated keys, array forms.
    ['two bad fields', save(1, j({ ...playlist(), name: 1, id: 2 }), dir)],
    ['repeated field, last one good', save(2, '{"id":"p","name":5,"name":"n","createdAt":"c","updatedAt":"u","tracks":[]}', dir)],
    ['repeated field, last one bad', save(3, '{"id":"p","name":"n","name":5,"createdAt":"c","updatedAt":"u","tracks":[]}', dir)],
    ['minus zero is an integer', save(4, j(playlist({ tracks: [track()] })).replace('"order":1', '"order":-0'), dir)],
    ['fraction in an integer', save(5, j(playlist({ tracks: [track({ order: 1.5 })] })), dir)],
    ['integer too large', save(6, j(playlist({ tracks: [track({ order: 4294967296 })] })), dir)],
    ['negative integer', save(7, j(playlist({ tracks: [track({ order: -1 })] })), dir)],
    [
      'integer beyond 64 bits',
      save(8, j(playlist({ tracks: [track()] })).replace('"order":1', '"order":123456789012345678901234567890'), dir),
    ],
    ['text for an integer', save(9, j(playlist({ tracks: [track({ order: '1' })] })), dir)],
    ['missing field', save(10, j({ id: 'p', name: 'n', tracks: [] }), dir)],
    ['array form', save(11, '["p","n",null,"c","u",[]]', dir)],
    ['array form too long', save(12, '["p","n",null,"c","u",[],null,null,null,1]', dir)],
    ['array form too short', save(13, '["p","n"]', dir)],
    ['not a record', save(14, '"text"', dir)],
    ['escaped keys', save(15, '{"\\u0069d":"p","name":"\\u00e9\\n","createdAt":"c","updatedAt":"u","tracks":[]}', dir)],
    ['unknown keys of any shape', save(16, j({ ...playlist(), extra: [[[[{ a: [1e-5, null, true, 'x'] }]]]] }), dir)],
    ['enumeration as an object', save(17, j(playlist({ decks: [{ id: 'd', name: 'D', type: { vinyl: null }, order: 1 }] })), dir)],
    ['enumeration object not unit', save(18, j(playlist({ decks: [{ id: 'd', name: 'D', type: { vinyl: 1 }, order: 1 }] })), dir)],
    ['enumeration empty object', save(19, j(playlist({ decks: [{ id: 'd', name: 'D', type: {}, order: 1 }] })), dir)],
    ['enumeration unknown', save(20, j(playlist({ decks: [{ id: 'd', name: 'D', type: 'tape', order: 1 }] })), dir)],
    ['nested deeper than the reader goes', save(21, j(playlist({ extra: JSON.parse('['.repeat(300) + ']'.repeat(300)) })), dir)],
    ['bad configuration', '{"id":22,"cmd":"save_config","args":{"config":{"language":5,"theme":7}}}'],
    ['bad playing update', '{"id":23,"cmd":"broadcast_playing_update","args":{"tracks":[{"id":"t","title":5}]}}'],
    ['bad deck candidates', '{"id":24,"cmd":"broadcast_deck_candidates","args":{"candidates":{"deckId":1}}}'],
    ['bad decks', '{"id":25,"cmd":"broadcast_decks_config","args":{"decks":{"id":"d"}}}'],
    ['autosave with a bad playlist', '{"id":26,"cmd":"save_autosave","args":{"playlist":[]}}'],
    // Plain arguments.
    ['text not a text', '{"id":27,"cmd":"log_info","args":{"category":5,"message":"m"}}'],
    ['text missing', '{"id":28,"cmd":"log_info","args":{"message":"m"}}'],
    ['optional text not a text', '{"id":29,"cmd":"broadcast_save_result","args":{"success":true,"message":[]}}'],
    ['boolean not a boolean', '{"id":30,"cmd":"broadcast_recording_status","args":{"isRecording":"yes"}}'],
    ['list not a list', '{"id":31,"cmd":"list_recent_playlists","args":{"paths":"x"}}'],
    ['list of not texts', '{"id":32,"cmd":"list_recent_playlists","args":{"paths":["a",null]}}'],
    ['list read', '{"id":33,"cmd":"list_recent_playlists","args":{"paths":["/nonexistent/a.json","b\\u0000"]}}'],
    [
      'escaped path',
      `{"id":34,"cmd":"load_playlist","args":{"p\\u0061th":${j(`${dir}/missing.json`).replace('missing', 'mi\\u0073sing')}}}`,
    ],
    ['picture data not a text', '{"id":35,"cmd":"process_image","args":{"imageData":5}}'],
    ['picture data escaped', '{"id":36,"cmd":"process_image","args":{"imageData":"not \\"data\\""}}'],
    ['payload missing', '{"id":37,"cmd":"broadcast_overlay_config","args":{"other":1}}'],
    // Arguments that are not an object, repeated, or escaped; unknown commands.
    ['arguments null', '{"id":38,"cmd":"log_info","args":null}'],
    ['arguments a number', '{"id":39,"cmd":"log_info","args":5}'],
    ['arguments a list', '{"id":40,"cmd":"log_info","args":["category"]}'],
    ['no arguments', '{"id":41,"cmd":"has_autosave"}'],
    ['repeated arguments', '{"id":42,"cmd":"list_recent_playlists","args":{"paths":5},"args":{"paths":[]}}'],
    ['repeated argument', '{"id":43,"cmd":"list_recent_playlists","args":{"paths":5,"paths":[]}}'],
    ['repeated command', '{"id":44,"cmd":"nothing","cmd":"has_autosave"}'],
    ['escaped command', '{"id":45,"cmd":"has_\\u0061utosave","args":{}}'],
    ['unknown command', '{"id":46,"cmd":"no_such","args":{"a":[1,2]}}'],
    // Ids are answered as a tree writes them.
    ['fraction id', '{"id":1.0,"cmd":"has_autosave"}'],
    ['exponent id', '{"id":1e2,"cmd":"has_autosave"}'],
    ['minus zero id', '{"id":-0,"cmd":"has_autosave"}'],
    ['huge id', '{"id":123456789012345678901234567890,"cmd":"has_autosave"}'],
    ['text id', '{"id":"a\\/b\\u00e9","cmd":"has_autosave"}'],
    ['object id', '{"id":{"b":1,"a":[true]},"cmd":"has_autosave"}'],
    ['repeated id', '{"id":1,"id":2,"cmd":"has_autosave"}'],
    ['no id', '{"cmd":"has_autosave"}'],
    // Requests refused whole, or read only as a tree reads them.
    ['no command', '{"id":47,"args":{}}'],
    ['command not a text', '{"id":48,"cmd":5}'],
    ['not an object', '[1,2]'],
    ['syntax', '{"id":49,"cmd":"has_autosave",}'],
    ['trailing characters', '{"id":50,"cmd":"has_autosave"} x'],
    ['byte order mark', '\ufeff{"id":51,"cmd":"has_autosave"}'],
    ['carriage return', '{"id":52,"cmd":"has_autosave"}\r'],
    ['number beyond doubles in an unused argument', '{"id":53,"cmd":"has_autosave","args":{"x":1e400}}'],
    ['half a surrogate pair in an unused argument', '{"id":54,"cmd":"has_autosave","args":{"x":"\\ud800"}}'],
    ['half a surrogate pair in a key', '{"id":55,"cmd":"has_autosave","args":{"\\udc00":1}}'],
    ['bad escape', '{"id":56,"cmd":"has_autosave","args":{"x":"\\q"}}'],
    ['control character', '{"id":57,"cmd":"has_autosave","args":{"x":"a\tb"}}'],
    ['nesting at the limit', `{"id":58,"cmd":"has_autosave","args":{"x":${'['.repeat(510)}${']'.repeat(510)}}}`],
    ['nesting beyond the limit', `{"id":59,"cmd":"has_autosave","args":{"x":${'['.repeat(511)}${']'.repeat(511)}}}`],
  ]
}

// Lines holding bytes that are not UTF-8, as buffers.
export const invalidUtf8Lines = [
  ['invalid UTF-8 in an unused argument', Buffer.from('{"id":60,"cmd":"has_autosave","args":{"x":"\xff"}}', 'latin1')],
  ['overlong form in a path', Buffer.from('{"id":61,"cmd":"load_playlist","args":{"path":"\xc0\xafx"}}', 'latin1')],
]
