#pragma once
// ILocalSpeech: the phone's own text-to-speech as the voice panel uses it. Called on the UI thread;
// Speak returns at once and the new text replaces what is being spoken.

#include <string>

namespace Quorvel::OrvantaBot::Sample {

class ILocalSpeech {
public:
    virtual ~ILocalSpeech() = default;
    virtual void Speak(const std::string& text) = 0;
};

}  // namespace Quorvel::OrvantaBot::Sample
