// SPDX-License-Identifier: MIT
#include "sent_texts.h"

void SentTexts::Sent(std::size_t bytes)
{
    if (bytes == 0)
        return;
    sizes_.push_back(bytes);
    bytes_ += bytes;
    // The oldest text lies wholly before the last kMostUnreadUncounted bytes.
    while (sizes_.size() > 1 && bytes_ - sizes_.front() >= kMostUnreadUncounted) {
        bytes_ -= sizes_.front();
        sizes_.pop_front();
        earlier_ = true;
    }
}
