// Who made the product and where its pages live. Settings of the product, kept in one place so
// that a change of address touches nothing else.

/** The product name as the logo splits it: plain text, then the accent colour. */
export const PRODUCT_NAME_PARTS = ['Tar', 'velo'] as const
export const PRODUCT_NAME = PRODUCT_NAME_PARTS.join('')
/** The short form drawn by the collapsed sidebar's two logo pictures. */
export const PRODUCT_SHORT_PARTS = ['T', 'RVL'] as const

export const AUTHOR_NAME = 'Léo Varenne'
export const AUTHOR_URL = 'https://leovarenne.net'
export const ARTIST_STAGE_NAME = 'Varenne'
export const ARTIST_URL = 'https://varenne.live'

export const DOCUMENTATION_URL = 'https://tarvelo.app/docs'
export const ISSUES_URL = 'https://tarvelo.app/issues'
export const COMMUNITY_CHAT_URL = 'https://tarvelo.app/chat'
export const SOCIAL_URL = 'https://tarvelo.app/social'
export const DONATION_URL = 'https://tarvelo.app/donate'
