#include "Communication/CANCluster.h"

#include "Communication/CANChannel.h"
#include "Communication/ClusterBase.h"

namespace Communication {

namespace {

class CANClusterImpl final : public ClusterBase<CANCluster, CANChannel> {
public:
	CANClusterImpl() = default;
	explicit CANClusterImpl(const Configuration& config) : ClusterBase(config) {}
};

} // namespace

std::shared_ptr<CANCluster> CANCluster::New(const Configuration& config) {
	return std::make_shared<CANClusterImpl>(config);
}

} // namespace Communication
