// What the autosave benchmarks share: the set with pictures and the probe of the page's thread.

export const KEYS_TYPED = 40

const TRACKS = Number(process.env.BENCH_TRACKS ?? 1200)
const PICTURE_KB = Number(process.env.BENCH_PICTURE_KB ?? 32)
const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'

// A different picture for every track (as in a real set), from a fixed seed.
function picture(seed) {
  let state = seed * 2654435761 + 1
  let text = 'data:image/jpeg;base64,'
  const chars = []
  for (let i = 0; i < PICTURE_KB * 1024; i++) {
    state = (state * 1103515245 + 12345) >>> 0
    chars.push(BASE64[state >>> 26])
  }
  return text + chars.join('')
}

/** The set as the file's text, with its size. */
export function benchSet() {
  const tracks = Array.from({ length: TRACKS }, (_, i) => ({
    id: `track-${i}`,
    title: `Track ${i + 1}`,
    artist: `Artist ${i % 97}`,
    imageBase64: picture(i),
    deckId: i % 2 ? 'deck-2' : 'deck-1',
    order: i + 1,
    isPlaying: false,
    playHistory: [],
  }))
  const record = {
    id: 'big',
    name: 'Evening with pictures',
    version: '0.7.0',
    createdAt: '2026-03-01T19:30:00.000Z',
    updatedAt: '2026-03-01T19:30:00.000Z',
    tracks,
  }
  const text = JSON.stringify(record)
  return { record, text, megabytes: text.length / 1e6, tracks: TRACKS }
}

// The probe: a chain of timers on the page's thread; the longest gap between two ticks, less the
// 4 ms a chained timer waits at least, is the longest time anything else held the thread. Where
// the browser reports long tasks (Chromium), their longest is read as well.
export const holdProbe = {
  start: `(() => {
    const probe = { longest: 0, longtask: 0, running: true, last: performance.now() };
    window.__holdProbe = probe;
    const tick = () => {
      const now = performance.now();
      probe.longest = Math.max(probe.longest, now - probe.last - 4);
      probe.last = now;
      if (probe.running) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
      probe.observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) probe.longtask = Math.max(probe.longtask, entry.duration);
      });
      probe.observer.observe({ type: 'longtask' });
    }
  })()`,
  stop: `(() => {
    const probe = window.__holdProbe;
    probe.running = false;
    probe.observer?.disconnect();
    return { longest: Math.max(0, probe.longest), longtask: probe.longtask };
  })()`,
}
