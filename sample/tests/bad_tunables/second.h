/* Declares first.cpp's int32_t key again as a float; the two types must stay different for the
   clash to remain. */
inline Tunable<float> kTwiceAgain{"TWICE", 1.0f};
