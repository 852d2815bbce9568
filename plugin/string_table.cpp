/*
 * Keeps the plug-in's texts in a constant array sorted by id and finds them by binary search.
 * Because lower_bound gives wrong answers on an unsorted array, a new entry must go in at its id's
 * place.
 */
#include "plugin/string_table.h"

#include <algorithm>
#include <iterator>

namespace {

// id holds a StringId constant; text points to a literal with static lifetime.
struct Entry {
    int id;
    const char* text;
};

// Sorted by id.
constexpr Entry Table[] = {
    {StringId::Description, "Poly-View report..."},
    {StringId::Title, "Poly-View"},
    {StringId::RequestSymbolExpected, "Error in request string: '%c' symbol expected!"},
    {StringId::StartNotBeforeEnd, "Error: Start time is greater than or equal to End time!"},
    {StringId::InvalidSourceAddress, "Error: Invalid source IP-address!"},
    {StringId::InvalidDestinationAddress, "Error: Invalid destination IP-address!"},
    {StringId::DialogCaption, "Poly-View report parameters"},
    {StringId::ParametersPage, "Parameters"},
    {StringId::StartLabel, "&Begin of time interval:"},
    {StringId::EndLabel, "&End of time interval:"},
    {StringId::AdapterLabel, "Adap&ter:"},
    {StringId::ProtocolLabel, "&Protocol:"},
    {StringId::SourceGroup, "Source"},
    {StringId::DestinationGroup, "Destination"},
    {StringId::ServiceLabel, "Destination se&rvice:"},
    {StringId::ProtocolItems, "Any IP protocol\nicmp\ntcp\nudp"},
    {StringId::AddressKindItems, "Specified host name\nSpecified IP address"},
    {StringId::OkButton, "OK"},
    {StringId::CancelButton, "Cancel"},
};

// Checked at compile time, so an entry out of order stops the build instead of making lookups
// miss.
static_assert(std::is_sorted(std::begin(Table), std::end(Table),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

}  // namespace

std::string LoadStr(int id) {
    const auto it = std::lower_bound(std::begin(Table), std::end(Table), id,
                                     [](const Entry& e, int key) { return e.id < key; });
    // lower_bound stops at the first entry whose id is not less. For 4017 that is OkButton (5102);
    // its id differs, so the text is empty. Ids above 5103 land at the end.
    return it != std::end(Table) && it->id == id ? it->text : "";
}
