// One key declared in two places, with two types: the keys list refuses it.
Tunable<int32_t> kTwice{"TWICE"};
