// The catalogue of events the native side sends to the pages: each name with its payload.
//
// The one place an event name is spelled on the native side; web/js/shared/page_events.js mirrors
// the table row for row and a page-logic test compares the two, so a name cannot drift between a
// sender and its listeners. Every event goes to every window through an EventSink. Constant.
#pragma once

#include <string_view>

namespace ombrel {

struct PageEvent {
  std::string_view name;
  std::string_view payload;  // what the listener receives, in words
};

inline constexpr const char* kPetStateEvent = "pet-state";
inline constexpr const char* kPbpCommandEvent = "pbp-command";
inline constexpr const char* kChatDeltaEvent = "chat-delta";
inline constexpr const char* kUiConfigEvent = "ui-config";
inline constexpr const char* kSkinChangedEvent = "skin-changed";
inline constexpr const char* kOpenChatEvent = "open-chat";
inline constexpr const char* kBringPetBackEvent = "bring-pet-back";
inline constexpr const char* kBrainOptionsChangedEvent = "brain-options-changed";
inline constexpr const char* kModelChangedEvent = "model-changed";
inline constexpr const char* kThinkChangedEvent = "think-changed";
inline constexpr const char* kLocalBrainProgressEvent = "local-brain-progress";
inline constexpr const char* kAgentRequestEvent = "agent-request";
inline constexpr const char* kUsageChangedEvent = "usage-changed";
// No native service sends this one; the pet window serves it when it comes.
inline constexpr const char* kBrainProviderFoundEvent = "brain-provider-found";

inline constexpr PageEvent kPageEvents[] = {
    {kPetStateEvent, "PetView"},
    {kPbpCommandEvent, "PbpCommand"},
    {kChatDeltaEvent, "string: the reply's text so far"},
    {kUiConfigEvent, "UiConfig"},
    {kSkinChangedEvent, "string: the skin id"},
    {kOpenChatEvent, "null"},
    {kBringPetBackEvent, "null"},
    {kBrainOptionsChangedEvent, "null"},
    {kModelChangedEvent, "string: the new model's name"},
    {kThinkChangedEvent, "bool: the new deep-thinking setting"},
    {kLocalBrainProgressEvent, "LocalBrainProgress {phase, downloaded, total, percent}"},
    {kAgentRequestEvent, "string: the agent's display name"},
    {kUsageChangedEvent, "null"},
    {kBrainProviderFoundEvent, "{id, name}"},
};

}  // namespace ombrel
