#pragma once
// Installs the media layer behind the chat code's encoders: JPEG at the quality asked for (the sizes
// a message reports and the bytes an upload sends), the pass-through 3GPP export of outgoing videos,
// and the toolkit's JPEG files and movie player. The client does this at start-up; tests that want
// stand-ins install their own afterwards.

namespace zuvo {

void installChatMediaCodecs();

}  // namespace zuvo
