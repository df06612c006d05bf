// Module anchor.
