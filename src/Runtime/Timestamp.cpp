#include "Runtime/Timestamp.h"

#include <google/protobuf/timestamp.pb.h>

namespace Runtime {

void Timestamp::ToProtobuf(google::protobuf::Timestamp& message) const {
	int64_t t = (nanos + EpochOffset).count();
	int64_t seconds = t / 1000000000;
	if (t % 1000000000 < 0)
		--seconds;
	message.set_seconds(seconds);
	message.set_nanos(static_cast<int32_t>(t - seconds * 1000000000));
}

} // namespace Runtime
