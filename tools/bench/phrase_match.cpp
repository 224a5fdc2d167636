// phrase_match REFERENCE.wav RECEIVED.wav: how well the received audio carries the reference phrase
// after alignment (both 8000 Hz mono). Prints one line; exits 0 when the phrase was found, 1 when
// not, 2 when a file cannot be read.

#include <cstdio>

#include "platform/audio/WavFile.h"
#include "tools/bench/PhraseMatch.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: phrase_match REFERENCE.wav RECEIVED.wav\n");
    return 2;
  }
  const auto reference = zuvo::platform::readWavFile(argv[1]);
  const auto received = zuvo::platform::readWavFile(argv[2]);
  if (!reference || !received || reference->channels != 1 || received->channels != 1 || reference->sampleRate != 8000 ||
      received->sampleRate != 8000) {
    std::fprintf(stderr, "phrase_match: both files must be readable 8000 Hz mono sound files\n");
    return 2;
  }
  const auto match = zuvo::tools::PhraseMatch::measure(reference->samples, received->samples);
  std::printf("%s\n", match.describe().c_str());
  return match.found ? 0 : 1;
}
