// Module of the system integration services; its types arrive with their features.
namespace tessarin::services {}
