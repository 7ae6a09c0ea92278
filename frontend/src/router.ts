import { createRouter, createWebHistory } from 'vue-router'

// Each view is its own piece of script, fetched on first use, so the first screen needs only the frame.
// No catch-all: an unknown path leaves the main area empty.
export const routes = [
  { path: '/', name: 'playlist', component: () => import('@/views/PlaylistView.vue') },
  { path: '/setup', name: 'setup', component: () => import('@/views/SetupView.vue') },
  { path: '/preview', name: 'preview', component: () => import('@/views/PreviewView.vue') },
]

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes })
}
