// run
// edition: 2015
// Names that are keywords only in later editions (`async`, `await`,
// `dyn`, `try`, and `gen` of 2024) are names in an edition-2015 crate:
// rustc read the item in its edition, and the derive takes every name it
// took, as fields, variants, shorthands and placeholders, with and without
// a message that shows them.
#![deny(warnings)]
#![allow(non_camel_case_types)]
extern crate morvane;

use std::io;

#[derive(Debug, morvane::Error)]
#[error("async {async}, await {await:?}, dyn {}", .dyn)]
pub struct Flags {
    pub async: bool,
    pub await: u8,
    pub dyn: u8,
    pub try: u8,
}

#[derive(Debug, morvane::Error)]
pub enum Attempt {
    #[error("gave up after {try} tries")]
    GaveUp { try: u32, gen: u8 },
    #[error("{0}")]
    async(u8),
    #[error(transparent)]
    dyn {
        #[from]
        try: io::Error,
    },
}

fn main() {
    let flags = Flags { async: true, await: 2, dyn: 3, try: 4 };
    assert_eq!(flags.to_string(), "async true, await 2, dyn 3");
    assert_eq!(flags.try, 4);
    let gave_up = Attempt::GaveUp { try: 3, gen: 0 };
    assert_eq!(gave_up.to_string(), "gave up after 3 tries");
    assert_eq!(Attempt::async(1).to_string(), "1");
    let io: Attempt = io::Error::other("io").into();
    assert_eq!(io.to_string(), "io");
    if let Attempt::GaveUp { gen, .. } = gave_up {
        assert_eq!(gen, 0);
    }
}
