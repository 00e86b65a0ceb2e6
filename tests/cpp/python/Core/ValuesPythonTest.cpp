#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "IO/MemoryInputOutputStream.h"
#include "IO/SeekableOutputSubstream.h"
#include "python/TestEnvironment.h"

namespace py = pybind11;

namespace {

using ValuesPython = testsupport::PythonTest;

// The copy is a new substream over a clone of the wrapped stream: same window, at its start,
// writing into the same bytes, while the original keeps its own position.
TEST_F(ValuesPython, MakeUniquePtrCopiesASubstream) {
	auto memory = IO::MemoryInputOutputStream::New(std::vector<uint8_t>(32, 0));
	IO::MemoryInputOutputStream* bytes = memory.get();
	auto original = std::make_shared<IO::SeekableOutputSubstream>(std::move(memory), 8, 24);
	const uint8_t first[] = {1, 2};
	original->Write(first, 2);
	scope["s"] = original;
	Run(R"(
c = tarqo.Core.MakeUniquePtr(s)
k = tarqo.Core.MakeUniquePtr(args=s)
distinct = c is not s and k is not c and type(c) is tarqo.IO.SeekableOutputSubstream
window = (c.Size, c.Position, s.Position)
)");
	EXPECT_TRUE(scope["distinct"].cast<bool>());
	EXPECT_EQ(scope["window"].cast<std::vector<int64_t>>(), (std::vector<int64_t>{16, 0, 2}));
	auto copy = scope["c"].cast<std::shared_ptr<IO::SeekableOutputSubstream>>();
	copy->Seek(4, 0);
	const uint8_t more[] = {9, 9, 9};
	EXPECT_EQ(copy->Write(more, 3), 3u);
	EXPECT_EQ(original->Position(), 2u);
	auto all = bytes->Bytes();
	EXPECT_EQ(std::vector<uint8_t>(all.begin() + 8, all.begin() + 16), (std::vector<uint8_t>{1, 2, 0, 0, 9, 9, 9, 0}));
}

} // namespace
