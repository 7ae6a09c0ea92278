// The page's side of the close handshake (TARVELO_PROBE_MODE=close-<how>). `how` is "answer"
// (hold the guard, say close_ready a little after being asked), "silent" (hold the guard,
// never answer), "unguarded" (never take the guard) or "cleared" (take it, then give it back).
// The test reads "[Tarvelo] close ..." lines and closes the window when the page says ready.
export async function closeProbe(bridge, how) {
  let asked = 0;
  bridge.listen('app:close-requested', (payload) => {
    asked += 1;
    console.log(`[Tarvelo] close requested ${asked} ${JSON.stringify(payload)}`);
    if (how !== 'answer' || asked !== 1) return;
    setTimeout(() => {
      console.log('[Tarvelo] close ready sent');
      bridge.invoke('close_ready', {});
    }, 300);
  });
  if (how !== 'unguarded') await bridge.invoke('set_close_guard', { active: true });
  if (how === 'cleared') await bridge.invoke('set_close_guard', { active: false });
  const refused = await bridge.invoke('set_close_guard', { active: 'yes' }).then(() => 'accepted', (e) => e);
  console.log(`[Tarvelo] close probe ready ${how}: ${refused}`);
}
