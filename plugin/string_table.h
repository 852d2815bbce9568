// The plug-in's user-visible texts, fetched by numeric id (4000 to 4016, 5102, 5103).
#pragma once

#include <string>

namespace StringId {
inline constexpr int Description = 4000;
inline constexpr int Title = 4001;
inline constexpr int RequestSymbolExpected = 4002;
inline constexpr int StartNotBeforeEnd = 4003;
inline constexpr int InvalidSourceAddress = 4004;
inline constexpr int InvalidDestinationAddress = 4005;
inline constexpr int DialogCaption = 4006;
inline constexpr int ParametersPage = 4007;
inline constexpr int StartLabel = 4008;
inline constexpr int EndLabel = 4009;
inline constexpr int AdapterLabel = 4010;
inline constexpr int ProtocolLabel = 4011;
inline constexpr int SourceGroup = 4012;
inline constexpr int DestinationGroup = 4013;
inline constexpr int ServiceLabel = 4014;
inline constexpr int ProtocolItems = 4015;
inline constexpr int AddressKindItems = 4016;
inline constexpr int OkButton = 5102;
inline constexpr int CancelButton = 5103;
}  // namespace StringId

// The text of `id`; empty when the table has no such string.
std::string LoadStr(int id);
