/* A libcubeb of the tests' own, linked into a host so that the sound
 * library, which loads libcubeb by its name at run time, gets this one: any
 * back end opens, and the stream started last runs its callback only when
 * the host asks, on the host's thread. Its stop can be held for good, as a
 * stalled server holds it. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Waits for a started stream, then runs its callback for `frames` stereo
 * 16-bit frames into `out`; what the callback returned. */
long fake_cubeb_render(short* out, long frames);

/* From now on every stop waits for good. */
void fake_cubeb_hold_stops(void);

#ifdef __cplusplus
}
#endif
