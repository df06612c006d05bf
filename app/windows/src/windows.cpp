// Module of window management; its types arrive with their features.
namespace tessarin::windows {}
