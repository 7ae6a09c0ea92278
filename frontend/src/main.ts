import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { i18n } from './i18n'
import { createAppRouter } from './router'
import { followPageVisibility } from '@/logic/pageVisibility'
import './styles/main.css'

followPageVisibility()
createApp(App).use(createPinia()).use(createAppRouter()).use(i18n).mount('#app')
