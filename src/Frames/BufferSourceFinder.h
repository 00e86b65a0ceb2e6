#pragma once

#include "Frames/SourceFinder.h"

#include <functional>
#include <memory>
#include <vector>

namespace Frames {

class BufferOpener;

// The finder of recorded captures: a description is a file path, and every buffer opener that can
// open it (asked in the order `openers` gives them) yields one buffer source over it, initialised
// with the ID file name + " BufferSource". The file is opened by the source's Open, not here.
// Capture files are not enumerated: Discover finds nothing.
class BufferSourceFinder final : public SourceFinder {
public:
	using OpenerList = std::function<std::vector<std::shared_ptr<BufferOpener>>()>;

	explicit BufferSourceFinder(OpenerList openers) : openers(std::move(openers)) {}

	std::vector<std::shared_ptr<Source>> Discover() override { return {}; }
	bool IsHandlerFor(const std::string& description) override;
	std::vector<std::shared_ptr<Source>> Find(const std::string& description) override;

private:
	const OpenerList openers;
};

} // namespace Frames
