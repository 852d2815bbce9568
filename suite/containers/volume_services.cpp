#include "suite/containers/volume_services.h"

using flowstore::FlowDimension;

VolumeBySourceHost::VolumeBySourceHost()
    : FlowVolumeContainer("VolumeBySourceHost", FlowDimension::SourceHost) {}

VolumeByDestinationHost::VolumeByDestinationHost()
    : FlowVolumeContainer("VolumeByDestinationHost", FlowDimension::DestinationHost) {}

VolumeByProtocol::VolumeByProtocol()
    : FlowVolumeContainer("VolumeByProtocol", FlowDimension::Protocol) {}

VolumeByServices::VolumeByServices()
    : FlowVolumeContainer("VolumeByServices", FlowDimension::Service) {}

ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeBySourceHost)
ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeByDestinationHost)
ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeByProtocol)
ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeByServices)
