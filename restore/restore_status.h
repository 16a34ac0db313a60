// How a restoration ended, and the one line that tells the user.
#ifndef KELD_RESTORE_STATUS_H
#define KELD_RESTORE_STATUS_H

#include <string>

enum RestoreStatus
{
    kRestoreOk = 0,
    kRestoreBadImage = -1,     // not 8-bit three-channel, rows not packed, or under 2 x 2 pixels
    kRestoreEncoderInput = -2, // the encoder refused the input blob
    kRestoreEncoderBlob = -3,  // an encoder output is missing or has another shape
    kRestoreNotLoaded = -4,    // the generator's weight records are not there
    kRestoreOutOfMemory = -5,  // a tensor could not be created
};

struct RestoreFailure
{
    int status;
    // with kRestoreEncoderBlob: index into kEncoderOutputs; otherwise -1
    int encoder_output;
};

// "keld: ..." and a line end; empty for kRestoreOk.
std::string restore_failure_message(const RestoreFailure& failure);

#endif // KELD_RESTORE_STATUS_H
