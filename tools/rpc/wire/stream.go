package wire

import (
	"bufio"
	"compress/flate"
	"encoding/gob"
	"io"
)

// BufferSize is the size of the buffers on either side of the compressor,
// as the gateway's library uses them.
const BufferSize = 65536

// Encoder writes gob values to a connection, through raw DEFLATE at the
// fastest level when compression is on. Values are buffered until Flush,
// which ends with a sync flush so that the peer can decode all of them.
// Not safe for concurrent use.
type Encoder struct {
	enc *gob.Encoder
	bw  *bufio.Writer
	zbw *bufio.Writer
	zw  *flate.Writer
}

// NewEncoder returns an encoder writing to w.
func NewEncoder(w io.Writer, compress bool) *Encoder {
	e := &Encoder{bw: bufio.NewWriterSize(w, BufferSize)}
	if !compress {
		e.enc = gob.NewEncoder(e.bw)
		return e
	}
	e.zw, _ = flate.NewWriter(e.bw, flate.BestSpeed)
	e.zbw = bufio.NewWriterSize(e.zw, BufferSize)
	e.enc = gob.NewEncoder(e.zbw)
	return e
}

// Encode buffers one value.
func (e *Encoder) Encode(v interface{}) error {
	return e.enc.Encode(v)
}

// Raw returns the writer under the gob stream (through the compressor when
// there is one), for bytes that are not gob values of their own.
func (e *Encoder) Raw() io.Writer {
	if e.zbw != nil {
		return e.zbw
	}
	return e.bw
}

// Flush sends everything buffered so far.
func (e *Encoder) Flush() error {
	if e.zw != nil {
		if err := e.zbw.Flush(); err != nil {
			return err
		}
		if err := e.zw.Flush(); err != nil {
			return err
		}
	}
	return e.bw.Flush()
}

// Decoder reads gob values from a connection, inflating them when
// compression is on. Not safe for concurrent use.
type Decoder struct {
	dec *gob.Decoder
}

// NewDecoder returns a decoder reading from r.
func NewDecoder(r io.Reader, compress bool) *Decoder {
	var src io.Reader = bufio.NewReaderSize(r, BufferSize)
	if compress {
		src = bufio.NewReaderSize(flate.NewReader(src), BufferSize)
	}
	return &Decoder{dec: gob.NewDecoder(src)}
}

// Decode reads the next value into v.
func (d *Decoder) Decode(v interface{}) error {
	return d.dec.Decode(v)
}
