import { afterEach, describe, expect, it } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'
import type { Language } from '@/types/records'
import { i18n, messages, setI18nLanguage, useI18n } from './index'

type Tree = { [key: string]: string | Tree }

function flatten(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>()
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out.set(path, value)
    else for (const [inner, text] of flatten(value, path)) out.set(inner, text)
  }
  return out
}

const LANGS = Object.keys(messages) as Language[]
const flat = Object.fromEntries(LANGS.map((lang) => [lang, flatten(messages[lang] as unknown as Tree)])) as Record<
  Language,
  Map<string, string>
>
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()

afterEach(() => setI18nLanguage('fr'))

describe('message tables', () => {
  it('has the four interface languages', () => {
    expect(LANGS.sort()).toEqual(['en', 'es', 'fr', 'ja'])
  })

  // 162 texts of the interface, 14 that only name controls for assistive technology, 12 that
  // name a row's controls by their track or are spoken when something happens, 7 notices of
  // the set's files and the settings (a remote save, the autosave, the settings file), 9 of the
  // question before unsaved changes are discarded, and 2 of what a remote control or a second copy
  // of the program did.
  it.each(LANGS)('%s carries 206 keys in the 13 families, in order', (lang) => {
    expect(flat[lang].size).toBe(206)
    expect(Object.keys(messages[lang])).toEqual([
      'nav',
      'playlist',
      'unsaved',
      'track',
      'setup',
      'preview',
      'recent',
      'recording',
      'common',
      'about',
      'websocket',
      'autosave',
      'remote',
    ])
  })

  it.each(LANGS)('%s has exactly the keys of the English table', (lang) => {
    expect([...flat[lang].keys()]).toEqual([...flat.en.keys()])
  })

  it.each(LANGS)('%s has no empty text and the same placeholders as English', (lang) => {
    for (const [key, text] of flat[lang]) {
      expect(text.trim(), key).not.toBe('')
      expect(placeholders(text), key).toEqual(placeholders(flat.en.get(key)!))
    }
  })

  it('fills placeholders only in the texts made to hold them', () => {
    for (const lang of LANGS) {
      const withPlaceholders = [...flat[lang]].filter(([, text]) => placeholders(text).length > 0)
      expect(withPlaceholders.map(([key, text]) => [key, placeholders(text)])).toEqual([
        ['playlist.remoteSaveFailed', ['error']],
        ['unsaved.discardTracks', ['count']],
        ['unsaved.discardTracksAndRecording', ['count']],
        ['track.ofTrack', ['action', 'track']],
        ['track.untitledTrack', ['order']],
        ['track.nowPlaying', ['track']],
        ['track.nowStopped', ['track']],
        ['track.added', ['track']],
        ['websocket.connected', ['count']],
        ['websocket.overlayStatus', ['status']],
        ['autosave.setAside', ['name']],
        ['autosave.failing', ['error']],
        ['remote.portMoved', ['address']],
      ])
    }
  })

  it.each([
    'playlist.urlPlaceholder',
    'track.imageUrlPlaceholder',
    'track.trackUrlPlaceholder',
    'about.discord',
    'about.instagram',
    'websocket.clients',
  ])('%s reads the same in French and English', (key) => {
    expect(flat.fr.get(key)).toBe(flat.en.get(key))
  })

  it.each(['playlist.urlPlaceholder', 'track.imageUrlPlaceholder', 'track.trackUrlPlaceholder', 'about.discord', 'about.instagram'])(
    '%s is the same text in every language',
    (key) => {
      for (const lang of LANGS) expect(flat[lang].get(key)).toBe(flat.en.get(key))
    },
  )

  it('gives example addresses of the required form', () => {
    expect(flat.en.get('playlist.urlPlaceholder')).toMatch(/^https:\/\/[^/]+\/.*playlist\.json$/)
    expect(flat.en.get('track.imageUrlPlaceholder')).toBe('https://...')
    expect(flat.en.get('track.trackUrlPlaceholder')).toMatch(/^https:\/\/[^/]+\/music\/.*\.\.\.$/)
  })

  it.each(['setup.overlay', 'preview.description', 'preview.obsUrl'])('%s keeps "OBS" in every language', (key) => {
    for (const lang of LANGS) expect(flat[lang].get(key)).toContain('OBS')
  })
})

describe('fixed texts', () => {
  it.each([
    ['playlist.noTracks', 'No tracks in playlist', 'Aucun morceau dans la playlist'],
    ['playlist.invalidPlaylistUrl', 'The URL does not point to a valid playlist', "L'URL ne pointe pas vers une playlist valide"],
    [
      'playlist.playlistUrlTooLarge',
      'The playlist at this URL is too large (more than 64 MiB)',
      'La playlist à cette URL est trop volumineuse (plus de 64 Mio)',
    ],
    ['playlist.new', 'New playlist', 'Nouvelle playlist'],
    ['track.imageUrlPlaceholder', 'https://...', 'https://...'],
    ['track.invalidUrl', 'Invalid URL', 'URL invalide'],
    ['track.invalidImage', 'The URL does not point to a valid image', "L'URL ne pointe pas vers une image valide"],
    ['track.confirmDelete', 'Delete this track?', 'Supprimer ce morceau ?'],
    ['track.confirmDeleteMessage', 'This action cannot be undone.', 'Cette action est irréversible.'],
    ['track.confirmDeleteImage', 'Delete image?', "Supprimer l'image ?"],
    ['track.confirmDeleteImageMessage', 'The image for this track will be removed.', "L'image de ce morceau sera supprimée."],
    ['track.move', 'Move', 'Déplacer'],
    ['recent.noRecent', 'No recent playlists', 'Aucune playlist récente'],
    ['recording.summary', 'Summary', 'Récapitulatif'],
    ['recording.noTracksPlayed', 'No tracks played during this session', 'Aucun morceau joué durant cette session'],
    ['recording.stillPlaying', 'Still playing', 'En cours'],
    ['recording.confirmStartTitle', 'Start a new recording?', 'Commencer un nouvel enregistrement ?'],
    [
      'recording.confirmStartMessage',
      'Starting a new recording will erase the timestamps of all tracks. Do you want to continue?',
      'Commencer un nouvel enregistrement écrasera les horodatages des différents morceaux. Voulez-vous continuer ?',
    ],
    ['recording.startAnyway', 'Start anyway', 'Commencer quand même'],
    ['recording.confirmStopTitle', 'Stop recording?', "Arrêter l'enregistrement ?"],
    [
      'recording.confirmStopMessage',
      'Are you sure you want to stop recording the mix?',
      "Êtes-vous sûr de vouloir arrêter l'enregistrement du mix ?",
    ],
    ['recording.confirmStop', 'Stop', 'Arrêter'],
    ['recording.stopReplay', 'Stop', 'Arrêter'],
    ['recording.introHint', 'Changing intro duration will shift all tracks', "Modifier la durée de l'intro décalera tous les morceaux"],
    [
      'recording.outroHint',
      'Changing outro duration will change total recording time',
      "Modifier la durée de l'outro changera la durée totale de l'enregistrement",
    ],
    ['recording.replayLocked', 'Replay in progress, editing disabled', 'Relecture en cours, modification impossible'],
    ['setup.overlay', 'OBS Overlay', 'Overlay OBS'],
    ['setup.animationDuration', 'Duration (ms)', 'Durée (ms)'],
    ['setup.systemFont', 'System font', 'Police système'],
    ['setup.noCustomFonts', 'No custom fonts imported', 'Aucune police personnalisée importée'],
    ['setup.confirmDeleteFont', 'Delete this font?', 'Supprimer cette police ?'],
    ['setup.confirmDeleteFontMessage', 'This font will be removed from the application.', "Cette police sera supprimée de l'application."],
    ['setup.confirmDeleteDeck', 'Delete this deck?', 'Supprimer cette platine ?'],
    ['setup.confirmDeleteDeckMessage', 'This action cannot be undone.', 'Cette action est irréversible.'],
    ['preview.description', 'Preview of what will be displayed in OBS', 'Aperçu de ce qui sera affiché dans OBS'],
    ['preview.noPlaying', 'No track playing', 'Aucun morceau en lecture'],
    ['preview.obsUrl', 'URL for OBS Browser Source', 'URL pour OBS Browser Source'],
    ['websocket.offline', 'Offline', 'Hors ligne'],
    ['websocket.waiting', 'Waiting...', 'En attente...'],
    ['websocket.connected', '{count} connected', '{count} connecté(s)'],
    ['websocket.clients', 'client(s)', 'client(s)'],
    ['websocket.serverOffline', 'WebSocket server is not running', "Le serveur WebSocket n'est pas démarré"],
    ['autosave.recoveryTitle', 'Unsaved session detected', 'Session non sauvegardée détectée'],
    [
      'autosave.recoveryDescription',
      'The application found a previous session that was not saved. Would you like to recover it?',
      "L'application a trouvé une session précédente qui n'a pas été sauvegardée. Voulez-vous la récupérer ?",
    ],
    ['autosave.untitled', 'Untitled', 'Sans titre'],
    ['autosave.unsavedPlaylist', 'New playlist', 'Nouvelle playlist'],
    ['autosave.recover', 'Recover', 'Récupérer'],
    ['autosave.discard', 'Discard', 'Abandonner'],
    ['about.discord', 'Discord', 'Discord'],
    ['about.instagram', 'Instagram', 'Instagram'],
    ['setup.themeOptions.system', 'System', 'Système'],
    ['setup.themeOptions.dark', 'Dark', 'Sombre'],
    ['setup.themeOptions.light', 'Light', 'Clair'],
    ['setup.deckTypes.vinyl', 'Vinyl', 'Vinyl'],
    ['setup.deckTypes.cd', 'CD', 'CD'],
    ['setup.deckTypes.controller', 'Controller', 'Contrôleur'],
    ['setup.deckTypes.software', 'Software', 'Logiciel'],
    ['setup.animationTypes.fade', 'Fade', 'Fondu'],
    ['setup.animationTypes.slide', 'Slide', 'Glissement'],
    ['setup.animationTypes.none', 'None', 'Aucune'],
    ['setup.elementsPositionOptions.left', 'On the left', 'À gauche'],
    ['setup.elementsPositionOptions.right', 'On the right', 'À droite'],
    ['setup.textAlignOptions.left', 'Left', 'À gauche'],
    ['setup.textAlignOptions.right', 'Right', 'À droite'],
    ['setup.stackDirectionOptions.down', 'Top to bottom', 'Vers le bas'],
    ['setup.stackDirectionOptions.up', 'Bottom to top', 'Vers le haut'],
  ])('%s reads "%s" in English and "%s" in French', (key, english, french) => {
    expect(flat.en.get(key)).toBe(english)
    expect(flat.fr.get(key)).toBe(french)
  })
})

describe('translator', () => {
  const { t } = i18n.global

  it('starts in French with English as fallback', () => {
    expect(i18n.global.locale.value).toBe('fr')
    expect(i18n.global.fallbackLocale.value).toBe('en')
    expect(t('playlist.noTracks')).toBe('Aucun morceau dans la playlist')
  })

  it.each([
    ['ja', '3 接続中'],
    ['en', '3 connected'],
    ['fr', '3 connecté(s)'],
    ['es', '3 conectado(s)'],
  ] as const)('in %s, websocket.connected with a count of 3 reads %s', (lang, text) => {
    setI18nLanguage(lang)
    expect(t('websocket.connected', { count: 3 })).toBe(text)
  })

  // Texts go through vue-i18n's message syntax: a stray "@", "|" or brace would change what is shown.
  it.each(LANGS)('shows every %s text exactly as written', (lang) => {
    setI18nLanguage(lang)
    for (const [key, text] of flat[lang]) {
      if (placeholders(text).length > 0) continue
      expect(t(key), key).toBe(text)
    }
  })

  it('builds enumeration labels from a prefix and the value', () => {
    setI18nLanguage('en')
    expect(['vinyl', 'cd', 'controller', 'software'].map((kind) => t(`setup.deckTypes.${kind}`))).toEqual([
      'Vinyl',
      'CD',
      'Controller',
      'Software',
    ])
  })

  it('redraws a mounted view when the language changes', async () => {
    let translate: ReturnType<typeof useI18n>['t'] = () => ''
    const Label = defineComponent({
      setup() {
        translate = useI18n().t
        return () => h('span', translate('preview.noPlaying'))
      },
    })
    const root = document.createElement('div')
    const app = createApp(Label).use(i18n)
    app.mount(root)
    expect(root.textContent).toBe('Aucun morceau en lecture')
    setI18nLanguage('es')
    await nextTick()
    expect(root.textContent).toBe('Ningún tema en reproducción')
    // What a mistyped key would show the DJ, which is why the type check refuses it.
    // @ts-expect-error 'preview.noPlayng' is in no table
    expect(translate('preview.noPlayng')).toBe('preview.noPlayng')
    app.unmount()
  })
})
