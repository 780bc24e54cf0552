package wire

import (
	"fmt"
	"io"
)

// PreambleMagic opens the optional preamble in which a client names itself.
const PreambleMagic = "proto2"

// MaxClientIDLen is the longest identifier the one length byte can carry.
const MaxClientIDLen = 255

// Preamble returns the bytes that announce the client identifier id.
func Preamble(id string) ([]byte, error) {
	if len(id) > MaxClientIDLen {
		return nil, fmt.Errorf("client identifier of %d bytes exceeds %d", len(id), MaxClientIDLen)
	}
	b := make([]byte, 0, len(PreambleMagic)+1+len(id))
	b = append(b, PreambleMagic...)
	b = append(b, byte(len(id)))
	return append(b, id...), nil
}

// WritePreamble writes the preamble for id to w in one write.
func WritePreamble(w io.Writer, id string) error {
	b, err := Preamble(id)
	if err != nil {
		return err
	}
	_, err = w.Write(b)
	return err
}

// CompressionByte is what the client sends after the optional preamble: 0
// for a plain connection; any other value compresses both directions.
func CompressionByte(compress bool) byte {
	if compress {
		return 1
	}
	return 0
}

// WriteCompression writes the compression byte to w.
func WriteCompression(w io.Writer, compress bool) error {
	_, err := w.Write([]byte{CompressionByte(compress)})
	return err
}
