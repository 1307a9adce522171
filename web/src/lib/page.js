// Fixed geometry of the overlay page: the 900 x 760 window is kept centred on
// the ghost, whose centre is always the page point (450, 380).

export const PAGE_W = 900;
export const PAGE_H = 760;
export const CENTRE_X = 450;
export const CENTRE_Y = 380;

/** Rounding used everywhere in the page: halves go toward +infinity. */
export const roundHalfUp = (n) => Math.floor(n + 0.5);
