// Gives the stamped test library a single function, returning the constant 7.
int kestrel_version_stamped_value() { return 7; }
