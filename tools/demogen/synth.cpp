/*
 * Mixes synthesized notes and speech-like sound into a float sample buffer and writes the result
 * as a 16-bit WAV. Trk_Init must come first, because it allocates the zeroed buffer that every
 * generator adds to through Trk_Add, so overlapping sounds simply sum. Syn_Note picks a generator
 * for an instrument, Syn_Sequence turns a text of notes into Syn_Note calls, and Syn_Speak turns
 * mora tokens into segments that steer a pulse and noise through three resonators. The sums may go
 * far beyond 1, since Trk_WriteWav scales by the loudest sample at the end. Trk_Free releases the
 * buffer afterwards.
 */
#include "tools/demogen/synth.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const float PI2 = 6.2831853f;

int Trk_Init(Track *t, int rate, int channels, float seconds) {
  t->rate = rate;
  t->channels = channels;
  // The fraction of a frame is cut off: 0.25 s at 22050 Hz gives 5512 frames, not 5512.5.
  t->frames = (int)(rate * seconds);
  // The samples must start at zero because Trk_Add only ever adds to them.
  t->s = (float *)calloc((size_t)t->frames * channels, sizeof(float));
  return t->s != nullptr;
}

void Trk_Free(Track *t) {
  free(t->s);
  t->s = nullptr;
}

// Frames outside the track are dropped, so generators may let a note's tail run past the end
// without checking. Panning only lowers the far side: pan 0.4 gives 0.6 of v on the left and all
// of it on the right. A mono track ignores pan.
void Trk_Add(Track *t, int i, float v, float pan) {
  if (i < 0 || i >= t->frames) return;
  if (t->channels == 1) {
    t->s[i] += v;
  } else {
    t->s[2 * i] += v * (pan > 0 ? 1 - pan : 1);
    t->s[2 * i + 1] += v * (pan < 0 ? 1 + pan : 1);
  }
}

// Bytes go out low first, as WAV needs, whatever the byte order of the machine.
static void Put16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
static void Put32(uint8_t *p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

int Trk_WriteWav(Track *t, const char *path, float peak) {
  size_t n = (size_t)t->frames * t->channels;
  // The tiny floor keeps the division below from dividing by zero on a silent track.
  float max = 1e-6f;
  for (size_t i = 0; i < n; i++) max = fmaxf(max, fabsf(t->s[i]));
  // The loudest sample lands on peak: with peak 0.8 and a maximum of 2.0, k is about 13107 and
  // that sample becomes about 26214.
  float k = peak * 32767 / max;
  uint8_t *w = (uint8_t *)malloc(44 + n * 2);
  if (!w) return 0;
  memcpy(w, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes, so it is the 44-byte header less 8, plus the data.
  Put32(w + 4, (uint32_t)(36 + n * 2));
  memcpy(w + 8, "WAVEfmt ", 8);
  Put32(w + 16, 16);
  // Format 1 is plain PCM; the byte rate and block size below follow from 2 bytes a sample.
  Put16(w + 20, 1);
  Put16(w + 22, (uint32_t)t->channels);
  Put32(w + 24, (uint32_t)t->rate);
  Put32(w + 28, (uint32_t)(t->rate * t->channels * 2));
  Put16(w + 32, (uint32_t)(t->channels * 2));
  Put16(w + 34, 16);
  memcpy(w + 36, "data", 4);
  Put32(w + 40, (uint32_t)(n * 2));
  for (size_t i = 0; i < n; i++) {
    long v = lrintf(t->s[i] * k);
    Put16(w + 44 + 2 * i, (uint32_t)(int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v));
  }
  FILE *f = fopen(path, "wb");
  int ok = f && fwrite(w, 1, 44 + n * 2, f) == 44 + n * 2;
  // Buffered bytes may reach the disk only at the close, so a failed close also counts as a failed
  // write.
  if (f && fclose(f) != 0) ok = 0;
  free(w);
  if (!ok) fprintf(stderr, "tovan-demogen: cannot write %s\n", path);
  return ok;
}

// Note 69 is 440 Hz and 12 semitones double the pitch, so 60 gives about 261.6 Hz.
float Syn_NoteHz(int midi) { return 440.0f * powf(2.0f, (midi - 69) / 12.0f); }

// Karplus-Strong: a burst of noise circulating through an averaging delay line.
static void Pluck(Track *t, float hz, int start, int len, float amp, float pan, float damp) {
  // The delay line holds one whole-sample period, 100 samples for 440 Hz at 44100 Hz. Below 2
  // samples there is nothing to average, and the note is left out.
  int period = (int)(t->rate / hz);
  if (period < 2) return;
  float *line = (float *)malloc(sizeof(float) * period);
  if (!line) return;
  // Seeding from the pitch makes a note sound the same on each run.
  uint32_t seed = (uint32_t)(hz * 1000) | 1;
  for (int i = 0; i < period; i++) {
    seed = seed * 1664525u + 1013904223u;
    // The top 23 bits divided by 2^22 give 0 to just under 2, so the burst lies between -0.8 and
    // 0.8.
    line[i] = ((seed >> 9) / 4194304.0f - 1) * 0.8f;
  }
  int tail = t->rate / 5;
  for (int i = 0, p = 0; i < len + tail; i++) {
    float v = line[p];
    int q = (p + 1) % period;
    // Averaging neighbours wears down the high harmonics first, as on a real string, and damp
    // below 1 drains the rest. The old value was read into v before this overwrites it.
    line[p] = damp * 0.5f * (line[p] + line[q]);
    p = q;
    // Full level for len frames, then a straight fade over a fifth of a second so the note does
    // not end in a click.
    float env = i < len ? 1 : 1 - (float)(i - len) / tail;
    Trk_Add(t, start + i, v * amp * env, pan);
  }
  free(line);
}

static void Partials(Track *t, float hz, int start, int len, float amp, float pan,
                     const float *ratio, const float *gain, const float *decay, int n,
                     float attack) {
  int total = len + t->rate / 2;
  for (int i = 0; i < total; i++) {
    float sec = (float)i / t->rate, v = 0;
    for (int k = 0; k < n; k++) v += gain[k] * sinf(PI2 * hz * ratio[k] * sec) * expf(-decay[k] * sec);
    // The short linear rise avoids a click at the start; an attack of 0 skips it.
    float env = attack > 0 && sec < attack ? sec / attack : 1;
    if (i > len) env *= 1 - (float)(i - len) / (total - len);
    Trk_Add(t, start + i, v * amp * env, pan);
  }
}

static void Pad(Track *t, float hz, int start, int len, float amp, float pan) {
  // A note shorter than the third of a second of attack starts its release before reaching full
  // level; the two ramps multiply, so the envelope has no jump.
  int att = t->rate / 3, rel = t->rate / 2;
  for (int i = 0; i < len + rel; i++) {
    float sec = (float)i / t->rate;
    float vib = 1 + 0.003f * sinf(PI2 * 5 * sec);
    // The third sine is 0.4 percent sharp, so it drifts in and out of phase with the first and
    // keeps a held chord moving.
    float v = sinf(PI2 * hz * vib * sec) + 0.3f * sinf(PI2 * 2 * hz * sec) +
              0.5f * sinf(PI2 * hz * 1.004f * sec);
    float env = i < att ? (float)i / att : 1;
    if (i > len) env *= 1 - (float)(i - len) / rel;
    Trk_Add(t, start + i, v * amp * env, pan);
  }
}

void Syn_Note(Track *t, int inst, int midi, float at, float len, float amp, float pan) {
  float hz = Syn_NoteHz(midi);
  int start = (int)(at * t->rate), n = (int)(len * t->rate);
  switch (inst) {
    case INST_PLUCK:
      Pluck(t, hz, start, n, amp, pan, 0.996f);
      break;
    // The partials are not whole multiples of the pitch, which gives the metallic ring. The extra
    // second here and the half second in Partials let a 0.3 s bell ring for about 1.8 s.
    case INST_BELL: {
      static const float r[] = {1, 2.76f, 5.4f, 8.93f}, g[] = {1, 0.45f, 0.2f, 0.08f},
                         d[] = {1.6f, 3, 6, 9};
      Partials(t, hz, start, n + t->rate, amp, pan, r, g, d, 4, 0.004f);
      break;
    }
    case INST_MUSICBOX: {
      static const float r[] = {1, 3.0f, 4.1f}, g[] = {1, 0.25f, 0.1f}, d[] = {2.5f, 6, 10};
      Partials(t, hz, start, n + t->rate / 2, amp, pan, r, g, d, 3, 0.002f);
      break;
    }
    case INST_PAD:
      Pad(t, hz, start, n, amp, pan);
      break;
    default: {  // bass
      static const float r[] = {1, 2}, g[] = {1, 0.35f}, d[] = {1.2f, 3};
      Partials(t, hz, start, n, amp, pan, r, g, d, 2, 0.01f);
      break;
    }
  }
}

float Syn_Sequence(Track *t, int inst, const char *notes, float bpm, float at, float amp,
                   float pan) {
  // Semitones above c, indexed from the letter a, since octaves are counted from c.
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  float beat = 0, sec_per_beat = 60 / bpm;
  const char *p = notes;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    // A midi of -1 marks a rest: time passes but nothing is played.
    int midi = -1;
    if (*p >= 'a' && *p <= 'g') {
      midi = base[*p - 'a'];
      p++;
      // The letter is already consumed, so a 'b' here means a flat and not the note b.
      if (*p == '#') midi++, p++;
      if (*p == 'b') midi--, p++;
      // The octave is a single digit, with c4 at 60: g#4 is 7 + 1 + 12 * 5 = 68.
      midi += 12 * (*p - '0' + 1);
      p++;
    } else {
      p++;  // 'r': a rest
    }
    float len = 1;
    // Without a colon the note lasts one beat. strtof moves p past the number.
    if (*p == ':') len = strtof(p + 1, (char **)&p);
    // The note is held for 95 percent of its slot, but the full length goes into beat, so later
    // notes stay on the grid. At 84 bpm a one-beat note is held for about 0.68 s of 0.71 s.
    if (midi >= 0) Syn_Note(t, inst, midi, at + beat * sec_per_beat, len * sec_per_beat * 0.95f, amp, pan);
    beat += len;
  }
  return beat;
}

void Noise_Init(Noise *n, float rate, float hz, float bw, uint32_t seed) {
  // The low bit is forced on, so seeds 10 and 11 give the same sequence.
  n->seed = seed | 1;
  n->y1 = n->y2 = 0;
  if (hz <= 0) {
    n->a = 1, n->b = 0, n->c = 0;
    return;
  }
  // These are the coefficients of a two-pole resonator: bw sets how fast it rings out, hz where it
  // peaks. Choosing a last as 1 - b - c gives a gain of 1 at 0 Hz.
  n->c = -expf(-PI2 * bw / rate);
  n->b = 2 * expf(-3.14159f * bw / rate) * cosf(PI2 * hz / rate);
  n->a = 1 - n->b - n->c;
}

float Noise_Next(Noise *n) {
  n->seed = n->seed * 1664525u + 1013904223u;
  float x = (n->seed >> 9) / 4194304.0f - 1;
  float y = n->a * x + n->b * n->y1 + n->c * n->y2;
  // y2 must take the old y1 before y1 is replaced.
  n->y2 = n->y1;
  n->y1 = y;
  return y;
}

// ---- Voice -----------------------------------------------------------------------------------
struct Reso {
  float y1, y2;
};

// Same filter as Noise_Next, but the coefficients are worked out for each sample because Syn_Speak
// keeps moving f. The state in r carries over, so the sound stays continuous while f changes.
static float Reso_Run(Reso *r, float x, float f, float bw, float rate) {
  float c = -expf(-PI2 * bw / rate), b = 2 * expf(-3.14159f * bw / rate) * cosf(PI2 * f / rate);
  float y = (1 - b - c) * x + b * r->y1 + c * r->y2;
  r->y2 = r->y1;
  r->y1 = y;
  return y;
}

struct Vowel {
  char v;
  float f1, f2, f3;
};
static const Vowel VOWELS[] = {
    {'a', 800, 1250, 2600}, {'i', 300, 2300, 3000}, {'u', 350, 1400, 2500},
    {'e', 480, 1950, 2600}, {'o', 480, 850, 2500},  {'n', 260, 1300, 2600},
};

// An unknown letter falls back to the first entry, 'a', so the result is never null.
static const Vowel *FindVowel(char v) {
  for (const Vowel &x : VOWELS)
    if (x.v == v) return &x;
  return &VOWELS[0];
}

// One piece of sound: voiced or not, with target formants, noise band and length.
struct Seg {
  float ms;
  float voiced;       // 0..1 amount of glottal source
  float noise;        // 0..1 amount of noise
  float noise_hz;     // noise band (0 = shaped by the formants)
  float f1, f2, f3;
  float pitch;        // factor on f0
};

enum { MAX_SEGS = 256 };

// Returns the new count. When the array is full the segment is dropped and the count stays, so
// long texts are cut short.
static int AddSeg(Seg *s, int n, Seg v) {
  if (n < MAX_SEGS) s[n++] = v;
  return n;
}

// Turns mora tokens into segments.
static int Parse(const char *morae, Seg *s) {
  // Each token becomes at most three segments. "ki" gives 45 ms of silence, a 22 ms burst and a
  // 105 ms vowel.
  int n = 0;
  char tok[16];
  const char *p = morae;
  while (*p) {
    while (*p == ' ') p++;
    int k = 0;
    while (*p && *p != ' ' && k < 15) tok[k++] = *p++;
    tok[k] = 0;
    if (!k) break;
    if (!strcmp(tok, ",") || !strcmp(tok, ".")) {
      n = AddSeg(s, n, Seg{tok[0] == ',' ? 180.0f : 320.0f, 0, 0, 0, 500, 1500, 2500, 1});
      continue;
    }
    if (!strcmp(tok, "?")) {  // rising end: lift the last vowel
      // This changes whatever segment came last, so "?" has to follow its mora directly; after a
      // comma it would only stretch the pause.
      if (n > 0) s[n - 1].pitch *= 1.35f, s[n - 1].ms *= 1.3f;
      continue;
    }
    if (!strcmp(tok, "Q")) {
      n = AddSeg(s, n, Seg{90, 0, 0, 0, 500, 1500, 2500, 1});
      continue;
    }
    // A lone n is a syllable of its own and must be caught before the split below, which would
    // take it for a vowel.
    if (!strcmp(tok, "n")) {
      const Vowel *v = FindVowel('n');
      n = AddSeg(s, n, Seg{110, 0.55f, 0, 0, v->f1, v->f2, v->f3, 0.97f});
      continue;
    }
    char vowel = tok[k - 1];
    const Vowel *v = FindVowel(vowel);
    // Cutting off the last letter leaves the consonant: "chi" becomes "ch" and 'i'. A bare vowel
    // leaves an empty string, matches no branch and gets only the vowel segment.
    tok[k - 1] = 0;
    const char *c = tok;
    float vl = 120;
    if (!strcmp(c, "k") || !strcmp(c, "t") || !strcmp(c, "p")) {
      // The silent closure already carries the vowel's formants, so the resonators glide there
      // before the burst.
      n = AddSeg(s, n, Seg{45, 0, 0, 0, v->f1, v->f2, v->f3, 1});
      n = AddSeg(s, n, Seg{22, 0, 0.9f, c[0] == 'k' ? 2200.0f : c[0] == 't' ? 4200.0f : 900.0f, v->f1, v->f2, v->f3, 1});
      vl = 105;
    } else if (!strcmp(c, "g") || !strcmp(c, "d") || !strcmp(c, "b")) {
      // The voice goes on quietly through the closure, which sets these apart from k, t and p.
      n = AddSeg(s, n, Seg{30, 0.25f, 0, 0, 250, 1200, 2500, 1});
      n = AddSeg(s, n, Seg{15, 0.4f, 0.5f, c[0] == 'g' ? 2000.0f : 3500.0f, v->f1, v->f2, v->f3, 1});
    } else if (!strcmp(c, "s") || !strcmp(c, "sh") || !strcmp(c, "ch") || !strcmp(c, "ts")) {
      // "ch" and "ts" begin with a closure; "s" and "sh" go straight into the hiss.
      if (c[0] != 's') n = AddSeg(s, n, Seg{35, 0, 0, 0, v->f1, v->f2, v->f3, 1});
      n = AddSeg(s, n, Seg{c[0] == 's' ? 95.0f : 60.0f, 0, 0.8f,
                           (!strcmp(c, "s") || !strcmp(c, "ts")) ? 5500.0f : 3200.0f, v->f1, v->f2, v->f3, 1});
      vl = 100;
    } else if (!strcmp(c, "h") || !strcmp(c, "f")) {
      // A noise band of 0 sends the noise through the formants, so h takes the colour of the vowel
      // after it.
      n = AddSeg(s, n, Seg{60, 0, 0.7f, 0, v->f1, v->f2, v->f3, 1});
    } else if (!strcmp(c, "m") || !strcmp(c, "n")) {
      n = AddSeg(s, n, Seg{55, 0.5f, 0, 0, 260, c[0] == 'm' ? 1000.0f : 1400.0f, 2500, 1});
    } else if (!strcmp(c, "r")) {
      n = AddSeg(s, n, Seg{25, 0.6f, 0, 0, 350, 1500, 2500, 1});
    } else if (!strcmp(c, "y")) {
      // Starts from the formants of 'i' and glides into the vowel.
      n = AddSeg(s, n, Seg{45, 0.9f, 0, 0, 300, 2300, 3000, 1});
    } else if (!strcmp(c, "w")) {
      n = AddSeg(s, n, Seg{45, 0.9f, 0, 0, 350, 750, 2400, 1});
    }
    n = AddSeg(s, n, Seg{vl, 1, 0, 0, v->f1, v->f2, v->f3, 1});
  }
  return n;
}

// A glottal pulse (rise, fall, closed) whose slope drives the resonators.
static float Glottal(float phase) {
  // Rises from 0 to 1 by phase 0.4, falls back to 0 by 0.56 and stays closed. The pieces meet
  // without a step, which would click once differenced.
  if (phase < 0.4f) return 0.5f * (1 - cosf(3.14159f * phase / 0.4f));
  if (phase < 0.56f) return cosf(3.14159f * (phase - 0.4f) / 0.32f);
  return 0;
}

void Syn_Speak(Track *t, const char *morae, float at, float f0, float breath, float amp) {
  Seg segs[MAX_SEGS];
  int n = Parse(morae, segs);
  float rate = (float)t->rate;
  float total = 0;
  for (int i = 0; i < n; i++) total += segs[i].ms;
  Reso r1 = {}, r2 = {}, r3 = {};
  Noise hiss;
  Noise_Init(&hiss, rate, 0, 0, 77);
  float phase = 0, prev_g = 0, elapsed = 0;
  // The formants start on the first segment's targets to avoid a sweep at the start, while voice
  // and noise start at 0 and fade in.
  float f1 = segs[0].f1, f2 = segs[0].f2, f3 = segs[0].f3, voiced = 0, noise = 0, pitch = 1;
  int out = (int)(at * rate);
  for (int i = 0; i < n; i++) {
    Seg *s = &segs[i];
    Noise band;
    // Each segment gets a fresh band filter, half as wide as its centre frequency.
    Noise_Init(&band, rate, s->noise_hz, s->noise_hz * 0.5f, 99 + i);
    int len = (int)(s->ms * rate / 1000);
    for (int j = 0; j < len; j++, out++) {
      // Glide every parameter towards the segment's targets (about 15 ms).
      float g = 1 - expf(-1 / (0.015f * rate));
      f1 += (s->f1 - f1) * g, f2 += (s->f2 - f2) * g, f3 += (s->f3 - f3) * g;
      // Voice and noise move faster than the formants so that consonants stay crisp; pitch moves
      // slowest.
      voiced += (s->voiced - voiced) * g * 2, noise += (s->noise - noise) * g * 3;
      pitch += (s->pitch - pitch) * g * 0.5f;
      // elapsed is in seconds and total in milliseconds, hence the 1000 below. The pitch factor
      // falls from 1.08 to 0.92 over the phrase.
      elapsed += 1 / rate;
      // Declination over the phrase and a slight vibrato.
      float hz = f0 * pitch * (1.08f - 0.16f * elapsed * 1000 / total) *
                 (1 + 0.01f * sinf(PI2 * 5.5f * elapsed));
      // Phase is accumulated rather than computed from the time, so a changing pitch causes no
      // jumps.
      phase += hz / rate;
      if (phase >= 1) phase -= 1;
      // The difference between neighbouring pulse values is small, so it is scaled up by 8.
      float gl = Glottal(phase), src = (gl - prev_g) * 8;
      prev_g = gl;
      float asp = Noise_Next(&hiss) * breath;
      // Noise without a band joins the source here and is shaped by the formants; band noise is
      // added after the resonators and keeps its own spectrum.
      float x = voiced * (src + asp * 0.5f) + (s->noise_hz <= 0 ? noise * Noise_Next(&hiss) : 0);
      float y = Reso_Run(&r1, x, f1, 90, rate);
      // Each later stage also passes on part of its input, so what its narrow peak would cut is
      // not lost.
      y = Reso_Run(&r2, y, f2, 110, rate) + 0.3f * y;
      y = Reso_Run(&r3, y, f3, 160, rate) + 0.5f * y;
      if (s->noise_hz > 0) y += noise * Noise_Next(&band) * 2.5f;
      Trk_Add(t, out, y * amp, 0);
    }
  }
}
