/*
 * Chooses the user's message from the status alone, except for a bad encoder blob, where the index
 * also selects the name and expected shape from kEncoderOutputs.
 */
#include "restore_status.h"

#include "encoder.h"

std::string restore_failure_message(const RestoreFailure& failure)
{
    switch (failure.status)
    {
    case kRestoreOk:
        return std::string();
    case kRestoreBadImage:
        return "keld: the photograph must be an 8-bit colour image of at least 2 x 2 pixels\n";
    case kRestoreEncoderInput:
        return std::string("keld: the encoder has no input blob ") + kEncoderInputBlob + "\n";
    case kRestoreEncoderBlob:
        // An index of -1 or one past the table falls to the general message, so the table is not
        // read out of bounds.
        if (failure.encoder_output >= 0 && failure.encoder_output < kEncoderOutputCount)
        {
            const EncoderOutput& blob = kEncoderOutputs[failure.encoder_output];
            return std::string("keld: encoder blob ") + blob.name + " is missing or not " + describe_shape(blob.shape)
                   + (blob.shape.dims == 2 ? " (width x height)\n" : " (width x height x channels)\n");
        }
        return "keld: an encoder blob is missing or has the wrong shape\n";
    case kRestoreNotLoaded:
        return "keld: the generator weights are not loaded\n";
    case kRestoreOutOfMemory:
        return "keld: not enough memory to restore the face\n";
    }
    // `status` is a plain int, so a value outside the enum ends up here.
    return "keld: the restoration failed\n";
}
